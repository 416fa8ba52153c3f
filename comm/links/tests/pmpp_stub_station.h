#pragma once
// A PMPP link and its agent on a stepped kernel of their own, for the fuzz targets and
// benchmarks: the agent's processing is given (Echo answers every decoded request with its own
// PDU), the link's port is a pair of byte callbacks, and the debug output is dropped.
//
//   static pmpp_stub::Station s;
//   kernel::Kernel* k = pmpp_stub::Boot(s, pmpp_stub::Echo, PutChar, GetChar);

#include <cstddef>
#include <cstdint>
#include <memory>

#include "comm/links/pmpp_link.h"
#include "comm/links/snmp_over_pmpp.h"
#include "ntcip/snmp_agent.h"
#include "platform/kernel/kernel.h"
#include "runtime/debug_print.h"

namespace pmpp_stub {

struct Station {
    snmp_agent agent{};
    PmppLink link{};
    alignas(16) uint8_t memory[32768]{};
};

inline int Echo(snmp_agent* agent, uint32_t version, uint32_t model, const char* community,
                uint32_t community_length, uint32_t flags, const char* engine, const char* context,
                uint32_t message_model, snmp_pdu* pdu, uint32_t slot) {
    return returnResponsePdu(agent, version, model, community, community_length, flags, engine,
                             context, message_model, pdu, slot);
}

inline void Quiet(const char*) {}

// A port that hands out the octets of one input and counts what is sent.
inline const uint8_t* g_input = nullptr;
inline size_t g_left = 0;
inline uint32_t g_sent = 0;

inline int GetChar(uint8_t* octet) {
    if (g_left == 0) {
        return 0;
    }
    *octet = *g_input++;
    --g_left;
    return 1;
}

inline void PutChar(uint8_t octet) {
    g_sent += octet & 1;
}

// Boots a kernel that lives as long as the process: the agent (own address 10.0.2.15) on the
// station's link, station address 1, the port's callbacks; more runs in start-up after them.
inline kernel::Kernel* Boot(Station& s, snmp_agent_callback process, LinkByteOut out, LinkByteIn in,
                            void (*more)() = nullptr) {
    DebugSetSink(Quiet);
    static auto k = std::make_unique<kernel::Kernel>();
    k->Start([&](void*) {
        snmp_entry();
        PmppTransports().Attach(&s.agent, &s.link);
        uint32_t used = 0;
        const uint8_t address[4] = {10, 0, 2, 15};
        snmp_agent_create(&s.agent, "pmpp", 1161, 1162, address, s.memory, &used, 2048, process,
                          snmp_agent_null_callback, snmp_pmpp_net_drv, nullptr, nullptr);
        s.link.callbacks = {out, in, nullptr};
        s.link.stationAddress = 1;
        if (more != nullptr) {
            more();
        }
    });
    k->Advance(1);
    return k.get();
}

}  // namespace pmpp_stub
