// Feeds arbitrary octets from the radio through a PMPP link in the RDI radio mode: transfer
// headers, the three IP header forms, joined messages handed to an agent whose processing is a
// stub that answers every decoded request, responses in fragments and the acknowledgements,
// aborts and time-outs around them. The exchange's indices and counts must stay within their
// buffers and tables, and the machine must come back to waiting for a transfer.

#include <cstddef>
#include <cstdint>

#include "comm/links/tests/pmpp_stub_station.h"

namespace {

pmpp_stub::Station g_station;
PmppLink& g_link = g_station.link;
kernel::Kernel* Boot() {
    return pmpp_stub::Boot(g_station, pmpp_stub::Echo, pmpp_stub::PutChar, pmpp_stub::GetChar, [] {
        g_link.rdiMode = 1;
        pmpp_set_rdi_parameters(&g_link, 100, 1, 0x0A000202, 4021);
    });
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
    pmpp_stub::g_input = data;
    pmpp_stub::g_left = size;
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
