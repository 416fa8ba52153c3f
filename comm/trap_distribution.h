#pragma once
// Trap distribution. CNTCIP::SendTrap (any thread) filters a trap by the trap settings and
// queues it in the one trap buffer; CNTCIP::ProcessTraps (the communication task, once a pass)
// drops expired records and hands at most one record per path to the central system: pushed
// through the UDP or TCP client, written on a connection a central system holds on TCP 162
// (the record stays until a connection takes it), pushed over the CCP port's PPP or RDI link. On a
// PMPP link records wait for a poll (the agent's trap poll, interface_services.h).
//
//   brenCommConfigTraps   entry 0 (CCP): 1 enable; entry 4 (Ethernet): 3 UDP push,
//                         2 TCP push, 4 pull over TCP 162
//   brenTrapsGeneric      bit n enables generic type n (0-6)
//   brenTrapsEnterpriseSpecific  bit k (from the first octet's least significant bit)
//                         enables enterprise-specific type k + 2 (2-20)
//
// The trap buffer takes no lock: CTrapBuffer::Push and Pop make no kernel call, and the kernel
// passes the processor on only at kernel calls, so a push and a pop never interleave.

#include <cstdint>

#include "ntcip/send_trap.h"

// CNTCIP::SendTrap as the agent's trap sender (the wiring hands it to the agent).
TrapSender& InterfaceTrapSender();

// Start of a boot: the Ethernet hold-off cleared.
void TrapDistributionReset();
// Passes for which the Ethernet step still holds off.
uint32_t TrapEthernetHoldOff();
