/*
 * Cleans up and interprets text answers from the modem. ModemCopyAnswer makes a terminated,
 * printable copy of the raw octets; ModemDropEcho removes the echoed command; ModemCutAtOk keeps
 * what comes before "OK" as a single line; and the classifier and signal reader then scan that
 * text.
 */
#include "comm/services/modem_answer.h"

#include <cstring>

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

void ModemCopyAnswer(const uint8_t* answer, size_t length, char* text, size_t size) {
    if (size == 0) {
        return;
    }
    // The whole area is zeroed and at most size - 1 octets are kept, so the text always ends in a
    // terminator; a size of 1 gives an empty text.
    std::memset(text, 0, size);
    size_t n = 0;
    for (size_t i = 0; i < length && n + 1 < size; ++i) {
        const uint8_t c = answer[i];
        if ((c >= 0x20 && c <= 0x7E) || c == kCr || c == kLf) {
            text[n++] = char(c);
        }
    }
}

void ModemDropEcho(char* text, const char* command) {
    const char* start = text;
    while (*start == kCr || *start == kLf) {
        ++start;
    }
    // The command line without its CR, then the CR that ended it.
    size_t line = std::strlen(command);
    while (line > 0 && (command[line - 1] == kCr || command[line - 1] == kLf)) {
        --line;
    }
    // Leading CR/LF are skipped before comparing. For "\r\nATI3\r\nModel" with the command
    // "ATI3\r", the text becomes "Model".
    if (line == 0 || std::strncmp(start, command, line) != 0) {
        return;
    }
    const char* rest = start + line;
    if (*rest == kCr) {
        ++rest;
        if (*rest == kLf) {
            ++rest;
        }
    } else if (*rest != 0) {
        return;  // the answer only begins like the command
    }
    // The move can overlap, and it carries the terminator along.
    std::memmove(text, rest, std::strlen(rest) + 1);
}

bool ModemCutAtOk(char* text) {
    char* ok = std::strstr(text, "OK");
    if (ok == nullptr) {
        return false;
    }
    *ok = 0;
    char* out = text;
    for (const char* in = text; *in != 0; ++in) {
        if (*in != kCr && *in != kLf) {
            *out++ = *in;
        }
    }
    *out = 0;
    return true;
}

uint8_t ModemClassifyCarrier(const char* operatorAnswer) {
    static const char* const kNames[] = {"Verizon", "Sprint", "Alltel", "Bell", "Telus"};
    // The five names map to consecutive codes starting at kCarrierVerizon, and the first name
    // found wins.
    for (uint8_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        if (std::strstr(operatorAnswer, kNames[i]) != nullptr) {
            return uint8_t(kCarrierVerizon + i);
        }
    }
    if (std::strstr(operatorAnswer, " 310") != nullptr) {
        return kCarrierAtt;
    }
    if (std::strstr(operatorAnswer, " 302") != nullptr) {
        return kCarrierRogers;
    }
    return kCarrierUnknown;
}

bool ModemReadSignal(const char* answer, int16_t* dbm) {
    const char* minus = std::strchr(answer, '-');
    if (minus == nullptr || minus[1] < '0' || minus[1] > '9') {
        return false;
    }
    int32_t value = 0;
    for (const char* p = minus + 1; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Capping at 32767 keeps the negated value within int16_t. "RSSI -87" gives -87, and *dbm
        // is left untouched when false is returned.
        if (value > 32767) {
            value = 32767;
        }
    }
    *dbm = int16_t(-value);
    return true;
}
