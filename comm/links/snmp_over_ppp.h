#pragma once
// SNMP over a PPP link: the agent's net driver `snmp_ppp_net_drv`. Once the peer has
// authenticated, requests arrive as a message in a 0x00C1 frame (answered on the receive worker
// in a 0x00C1 frame) or as IP packets in 0x0021 frames, handed to the IP instance "PPP over
// SNMP/IP", whose UDP and TCP port 161 the agent's dispatch threads serve. The instance's link
// comes up when IPCP opens. The transports of every PPP agent are one table (LinkSnmpTransports).
//
//   PppTransports().Attach(&interface.agent, &interface.ppp);  // before snmp_agent_create
//   snmp_agent_create(..., snmp_ppp_net_drv, ppp_udp_ip_thread_entry, ...);
//   PppTransports().StartIp(pool, address);                    // after the network start-up

#include <cstdint>

#include "comm/links/link_snmp_transports.h"
#include "comm/links/ppp_link.h"
#include "ntcip/snmp_agent.h"
#include "platform/net/nx_api.h"

// What a PPP agent's transport keeps besides the shared part.
struct PppTransportExtra {
    static constexpr uint32_t kTooBigSize = 512;
    uint8_t tooBig[kTooBigSize]{};  // the answer to a response above the peer's MRU
};
using PppSnmpTransports = LinkSnmpTransports<PppLink, PppTransportExtra>;

// The transports of the PPP agents (up to 12), each bound to its link.
PppSnmpTransports& PppTransports();

// The agent's net driver: the table's.
inline constexpr auto& snmp_ppp_net_drv = LinkSnmpNetDriver<PppTransports>;

// From the frame dispatch of the receive worker (the peer has authenticated).
int ppp_snmp_receive(PppLink* link);
void ppp_ip_receive(PppLink* link);

// A message in a 0x00C1 frame, under "PPP PROTECT MUTEX". 1 sent, 0 dropped.
int ntcip_packet_send(PppLink* link, const uint8_t* message, uint32_t length);

// Link driver of the IP instance.
void _nx_ppp_driver(NX_IP_DRIVER* request);
// Frames the oldest packet of the link's IP transmit queue (under "PPP PROTECT MUTEX").
void ppp_ip_packet_send(PppLink* link);

// Forgets every attachment and instance (a new boot; the kernel has gone).
void SnmpOverPppEndOfBoot();
