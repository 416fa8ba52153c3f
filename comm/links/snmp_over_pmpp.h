#pragma once
// SNMP over a PMPP link: the agent's net driver `snmp_pmpp_net_drv`. Requests arrive as a message
// in a 0xC1 frame (answered on the receive worker, at once or kept for the poll) or as IP
// packets in 0x21 frames, one to a frame, handed to the IP instance "PMPP over SNMP/IP", whose UDP
// and TCP port 161 the agent's dispatch threads serve. A response leaves the way its request
// came. The transports of every PMPP agent are one table (LinkSnmpTransports).
//
//   PmppTransports().Attach(&interface.agent, &interface.pmpp);  // before snmp_agent_create
//   snmp_agent_create(..., snmp_pmpp_net_drv, pmpp_udp_ip_thread_entry, ...);
//   PmppTransports().StartIp(pool, address);                     // after the network start-up

#include <cstdint>

#include "comm/links/link_snmp_transports.h"
#include "comm/links/pmpp_link.h"
#include "ntcip/snmp_agent.h"
#include "platform/net/nx_api.h"

using PmppSnmpTransports = LinkSnmpTransports<PmppLink>;

// The transports of the PMPP agents (up to 12), each bound to its link.
PmppSnmpTransports& PmppTransports();

// The agent's net driver: the table's.
inline constexpr auto& snmp_pmpp_net_drv = LinkSnmpNetDriver<PmppTransports>;

// From the frame processing of the receive worker.
int pmpp_snmp_receive(PmppLink* link, int twoOctetAddress);
void pmpp_ip_receive(PmppLink* link);

// A direct response: sent at once, or kept for the poll when the request was for all stations
// or a group. 1 sent or kept, 0 dropped (longer than a frame).
int ntcip_pmpp_packet_send(PmppLink* link, const uint8_t* message, uint32_t length);

// Link driver of the IP instance.
void _nx_pmpp_driver(NX_IP_DRIVER* request);
// Frames the oldest packet of the link's IP transmit queue (under "PMPP PROTECT MUTEX").
void pmpp_ip_packet_send(PmppLink* link);

// Forgets every attachment and instance (a new boot; the kernel has gone).
void SnmpOverPmppEndOfBoot();
