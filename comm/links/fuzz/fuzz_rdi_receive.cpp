// Feeds arbitrary octets from the radio through a PMPP link in the RDI radio mode: transfer
// headers, the three IP header forms, joined messages handed to an agent whose processing is a
// stub that answers every decoded request, responses in fragments and the acknowledgements,
// aborts and time-outs around them. The exchange's indices and counts must stay within their
// buffers and tables, and the machine must come back to waiting for a transfer.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "comm/links/pmpp_link.h"
#include "comm/links/snmp_over_pmpp.h"
#include "ntcip/snmp_agent.h"
#include "platform/kernel/kernel.h"
#include "runtime/debug_print.h"

namespace {

snmp_agent g_agent;
PmppLink g_link;
alignas(16) uint8_t g_memory[32768];
const uint8_t* g_input = nullptr;
size_t g_left = 0;
uint32_t g_sent = 0;

void Quiet(const char*) {}

int GetChar(uint8_t* octet) {
    if (g_left == 0) {
        return 0;
    }
    *octet = *g_input++;
    --g_left;
    return 1;
}

void PutChar(uint8_t octet) {
    g_sent += octet & 1;
}

int Stub(snmp_agent* agent, uint32_t version, uint32_t model, const char* community,
         uint32_t community_length, uint32_t flags, const char* engine, const char* context,
         uint32_t message_model, snmp_pdu* pdu, uint32_t slot) {
    return returnResponsePdu(agent, version, model, community, community_length, flags, engine,
                             context, message_model, pdu, slot);
}

kernel::Kernel* Boot() {
    DebugSetSink(Quiet);
    static auto k = std::make_unique<kernel::Kernel>();
    k->Start([](void*) {
        snmp_entry();
        PmppAttachAgent(&g_agent, &g_link);
        uint32_t used = 0;
        const uint8_t address[4] = {10, 0, 2, 15};
        snmp_agent_create(&g_agent, "pmpp", 1161, 1162, address, g_memory, &used, 2048, Stub,
                          snmp_agent_null_callback, snmp_pmpp_net_drv, nullptr, nullptr);
        g_link.callbacks = {PutChar, GetChar, nullptr};
        g_link.stationAddress = 1;
        g_link.rdiMode = 1;
        pmpp_set_rdi_parameters(&g_link, 100, 1, 0x0A000202, 4021);
    });
    k->Advance(1);
    return k.get();
}

bool Sound(const PmppLink& link) {
    const RdiExchange& r = link.rdi;
    return link.frameLength <= kRdiFrameLimit && r.headerIndex <= kRdiBufferSize &&
           r.controlLength <= kRdiBufferSize && link.txLength <= kRdiTransmitLimit &&
           r.fragmentCount <= kRdiMaxFragments && r.currentFragment <= r.fragmentCount &&
           r.txIndex <= link.txFrameEnd && r.state <= kRdiAbortCr && r.retryCount <= r.retries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kernel::Kernel* k = Boot();
    if (size > 3 * kRdiFrameLimit) {
        return 0;
    }
    g_input = data;
    g_left = size;
    tx_event_flags_set(g_link.workerEvents, g_link.workerBit, TX_OR);
    k->Advance(0);
    if (!Sound(g_link)) {
        __builtin_trap();
    }
    // Time-outs and retries bring any exchange back to waiting for a transfer header.
    k->Advance(400);
    if (!Sound(g_link) || !rdi_idle(&g_link) || g_link.ringCount != 0) {
        __builtin_trap();
    }
    return 0;
}
