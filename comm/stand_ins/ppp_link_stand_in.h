#pragma once
// Stand-in for the PPP link until it is built: it holds what the interface layer sets
// (callbacks, the worker's event group and bit, timeouts, addresses), and its SNMP net driver is
// the link stand-ins' driver, which carries nothing.

#include <cstdint>

#include "comm/links/link_callbacks.h"
#include "ntcip/snmp_agent.h"
#include "platform/kernel/tx_api.h"

struct PppLink {
    LinkCallbacks callbacks = kNoneCallbacks;
    TX_EVENT_FLAGS_GROUP* workerEvents = nullptr;
    ULONG workerBit = 0;
    bool chap = false;
    uint32_t commTimeout = 0;
    uint32_t localAddress = 0;
    uint32_t centralAddress = 0;
    LinkCounters counters{};
    // LCP state (RFC 1661, 9 Opened): the stand-in never opens.
    uint8_t state = 0;
    // The link's two threads, null until the link makes them (the communication task's
    // terminate letter suspends them).
    TX_THREAD* threads[2] = {};
};

int snmp_ppp_net_drv(snmp_agent* agent, uint32_t layer, uint32_t operation, uint8_t* buffer,
                     uint32_t* length);
