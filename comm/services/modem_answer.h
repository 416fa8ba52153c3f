#pragma once
// The answers of a cellular modem's AT command interface as the modem task reads them: only
// printable octets, CR and LF are kept; an echoed command line is dropped; an answer that holds
// "OK" is cut there; the carrier comes from the operator answer and the signal strength from
// the first '-' of the signal answer.

#include <cstddef>
#include <cstdint>

// Carrier indexes.
enum ModemCarrier : uint8_t {
    kCarrierUnknown = 0,
    kCarrierVerizon = 1,
    kCarrierSprint = 2,
    kCarrierAlltel = 3,
    kCarrierBell = 4,
    kCarrierTelus = 5,
    kCarrierAtt = 6,
    kCarrierRogers = 7,
};

// The signal strength of no reading, in dBm.
inline constexpr int16_t kModemNoReading = -127;

// Clears text and copies into it the answer's octets 0x20-0x7E, CR and LF, at most size - 1 of
// them, and a terminating zero.
void ModemCopyAnswer(const uint8_t* answer, size_t length, char* text, size_t size);
// An answer that begins (after line ends) with the command it answers, echoed: only what follows
// the command's CR is kept, a CR LF pair read as one CR; an answer that is all echo keeps
// nothing. Other answers, even ones holding "AT" ("AT&T"), are kept whole.
void ModemDropEcho(char* text, const char* command);
// True when the answer holds "OK"; it is then cut there and its CR and LF removed.
bool ModemCutAtOk(char* text);
// The carrier index of an operator answer: the first of "Verizon", "Sprint", "Alltel", "Bell",
// "Telus" it contains, else " 310" (ATT), else " 302" (Rogers), else unknown.
uint8_t ModemClassifyCarrier(const char* operatorAnswer);
// The decimal value at the answer's first '-', in dBm (at least -32767); false when there is no
// '-' or no digit follows it.
bool ModemReadSignal(const char* answer, int16_t* dbm);
