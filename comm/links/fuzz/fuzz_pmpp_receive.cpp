// Feeds arbitrary octets through a PMPP link's whole receive path (ring, frame assembly, FCS,
// addressing, polls, SNMP messages in 0xC1 frames, IP packets joined from 0x21 frames) to an
// agent whose processing is a stub that answers every decoded request. The first octet picks
// the station address; the link's counts and indices must stay within their buffers.

#include <cstddef>
#include <cstdint>

#include "comm/links/tests/pmpp_stub_station.h"

namespace {

pmpp_stub::Station g_station;
PmppLink& g_link = g_station.link;
alignas(16) uint8_t g_poolMemory[0x20000];
NX_PACKET_POOL g_pool;
kernel::Kernel* Boot() {
    return pmpp_stub::Boot(g_station, pmpp_stub::Echo, pmpp_stub::PutChar, pmpp_stub::GetChar, [] {
        nx_packet_pool_create(&g_pool, "NetX", 1568, g_poolMemory, sizeof g_poolMemory);
        PmppTransports().StartIp(&g_pool, 0);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kernel::Kernel* k = Boot();
    if (size < 1 || size > 3 * kPmppMaxFrame) {
        return 0;
    }
    g_link.stationAddress = data[0];
    pmpp_stub::g_input = data + 1;
    pmpp_stub::g_left = size - 1;
    tx_event_flags_set(g_link.workerEvents, g_link.workerBit, TX_OR);
    k->Advance(0);
    k->Advance(101);  // the time-out drops whatever frame is left open
    if (g_link.frameLength != 0 || g_link.ringCount != 0 ||
        g_link.txLength > kPmppFrameBufferSize || g_link.pollReplyLength > kPmppFrameBufferSize ||
        g_link.frameIndex > kPmppFrameBufferSize) {
        __builtin_trap();
    }
    return 0;
}
