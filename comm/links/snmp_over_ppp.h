#pragma once
// SNMP over a PPP link: the agent's net driver `snmp_ppp_net_drv`. Once the peer has
// authenticated, requests arrive as a message in a 0x00C1 frame (answered on the receive worker
// in a 0x00C1 frame) or as IP packets in 0x0021 frames, handed to the IP instance "PPP over
// SNMP/IP", whose UDP and TCP port 161 the agent's dispatch threads serve. The instance's link
// comes up when IPCP opens.
//
//   PppAttachAgent(&interface.agent, &interface.ppp);    // before snmp_agent_create
//   snmp_agent_create(..., snmp_ppp_net_drv, ppp_udp_ip_thread_entry, ...);
//   StartPppIp(pool, address);                           // after the network start-up

#include <cstdint>

#include "comm/links/ppp_link.h"
#include "ntcip/snmp_agent.h"
#include "platform/net/nx_api.h"

// Binds an agent to its link (up to 12 agents); the create operation finds the link by it.
bool PppAttachAgent(snmp_agent* agent, PppLink* link);

int snmp_ppp_net_drv(snmp_agent* agent, uint32_t layer, uint32_t operation, uint8_t* buffer,
                     uint32_t* length);

// Creates the IP instance over every link of an attached agent (the agents' open operations wait
// for it). The instance takes the agent's own address, or address when that is 0.
void StartPppIp(NX_PACKET_POOL* pool, uint32_t address);

// From the frame dispatch of the receive worker (the peer has authenticated).
int ppp_snmp_receive(PppLink* link);
void ppp_ip_receive(PppLink* link);

// A message in a 0x00C1 frame, under "PPP PROTECT MUTEX". 1 sent, 0 dropped.
int ntcip_packet_send(PppLink* link, const uint8_t* message, uint32_t length);

// Link driver of the IP instance.
void _nx_ppp_driver(NX_IP_DRIVER* request);
// Frames the oldest packet of the link's IP transmit queue (under "PPP PROTECT MUTEX").
void ppp_ip_packet_send(PppLink* link);

// The IP instance of an agent's link once started, else null.
NX_IP* PppIpInstance(const snmp_agent* agent);

// Forgets every attachment and instance (a new boot; the kernel has gone).
void SnmpOverPppEndOfBoot();
