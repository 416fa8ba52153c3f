#pragma once
// The roads of the trap sender (snmp_trap.h) on this controller: the UDP and TCP trap clients
// to the central system, the connection a central system holds on TCP port 162 (port 6 of the
// port table) and the interfaces' own links (a PMPP link frames a trap as an SNMP message,
// identifier 0xC1).
//
//   snmp_trap_set_transports(&CommTrapTransports());

#include <cstdint>

#include "ntcip/snmp_trap.h"

// Ticks a frame on a port-162 connection waits for room in the connection's window: a central
// system that stops reading does not hold up the SNMP engine, whose lock the sender holds.
inline constexpr uint32_t kTrapConnectionWait = 10;

TrapTransports& CommTrapTransports();

// Claims port 6, sends the message as one frame on every port-162 connection whose client reads
// (CTCP_Server::SendToReaders) and releases the port: 1 when a connection took it, 0 when none
// did or port 6 was claimed already.
int TcpServerTrapSend(const uint8_t* message, uint32_t length);
