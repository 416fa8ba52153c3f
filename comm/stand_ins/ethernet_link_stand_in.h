#pragma once
// Stand-in for the Ethernet link of the interface table's "ethernet_tcp" and "ethernet_udp"
// rows: it holds their callbacks, timeout and counters, and its SNMP net driver is the link
// stand-ins' driver, which carries nothing (the Ethernet transports answer on agents of their
// own).

#include <cstdint>

#include "comm/links/link_callbacks.h"
#include "ntcip/snmp_agent.h"

struct EthernetLinkStandIn {
    LinkCallbacks callbacks = kNoneCallbacks;
    uint32_t commTimeout = 0;
    LinkCounters counters{};
};

int snmp_ethernet_net_drv(snmp_agent* agent, uint32_t layer, uint32_t operation, uint8_t* buffer,
                          uint32_t* length);
