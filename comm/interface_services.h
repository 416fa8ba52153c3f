#pragma once
// What the agent and the panel ask of the interface table: the trap poll of a serial interface
// (a request on an interface whose trap poll is enabled is answered with the oldest pending
// trap instead), the link counters of an interface, the aux I/O resolution byte and the
// modem carrier. A name that no row carries gets the answer of "nothing there".

#include <cstdint>

#include "ntcip/snmp_process.h"
#include "ntcip/trap_record.h"

// False only for an interface on port 0 while entry 0 of brenCommConfigTraps is 1.
bool IsTrapPollDisabled(const char* name);
bool IsTrapBufferEmpty(const char* name);
// The oldest record of the row's trap buffer into out; false when there is none.
bool TakePendingTrap(const char* name, trap_record* out);

// kind 1 frames received, 2 frames sent, 3 bytes dropped, 4 bytes invalid, 5 IP packets
// dropped (a PMPP or PPP link's frames whose packet could not be taken: 0 on Ethernet); 0 for an
// unknown name, a row of no link kind or another counter kind.
uint32_t GetPortCounter(const char* name, uint32_t kind);
uint32_t GetPortRxCount(const char* name);
uint32_t GetPortTxCount(const char* name);
uint32_t GetPortBytesDropped(const char* name);
uint32_t GetPortBytesInvalid(const char* name);
uint32_t GetPortIpPacketsDropped(const char* name);

// The resolution byte of aux I/O table row n (digital ports from 0, analog from 112); 0 past
// the table.
uint8_t GetPeripheralTableType(uint32_t row);
// The modem's carrier: up while the cellular modem task has a signal reading from its last poll
// (false without the modem task).
bool IsModemCarrierUp();

// These services as request processing asks for them (the wiring hands them to the agent).
RequestServices& InterfaceRequestServices();
