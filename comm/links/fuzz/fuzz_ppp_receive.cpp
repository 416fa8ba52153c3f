// Feeds arbitrary octets through a PPP link's whole receive path (ring, framing, FCS, dispatch,
// the LCP, CHAP, PAP and IPCP parsers, SNMP messages in 0x00C1 frames, IP packets in 0x0021
// frames) to an agent whose processing is a stub that answers every decoded request.
//
// The first octet sets the start: bit 0 CHAP on, bit 1 LCP already open, bit 2 the peer already
// authenticated, bit 3 IPCP already open. The rest is a series of chunks: a length octet, then
// that many octets, framed with a good FCS when the length's top bit is clear (so the parsers see
// them) and sent as they are when it is set. A length octet of 0x40 to 0x7F makes an IP frame
// instead: 20 + (octet & 0x3F) x 24 octets of IP packet, whose total length is the frame's plus
// the next octet (signed: above, below or equal to the frame), filled from the 7 octets after
// it. The link's counts and indices must stay within their buffers, and an IP frame gives one
// packet or one drop at most.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "comm/links/ppp_link.h"
#include "comm/links/snmp_over_ppp.h"
#include "ntcip/snmp_agent.h"
#include "platform/kernel/kernel.h"
#include "runtime/crc16.h"
#include "runtime/debug_print.h"

namespace {

snmp_agent g_agent;
PppLink g_link;
alignas(16) uint8_t g_memory[32768];
alignas(16) uint8_t g_poolMemory[0x20000];
NX_PACKET_POOL g_pool;
std::vector<uint8_t> g_input;
size_t g_next = 0;
uint32_t g_sent = 0;

void Quiet(const char*) {}

int GetChar(uint8_t* octet) {
    if (g_next >= g_input.size()) {
        return 0;
    }
    *octet = g_input[g_next++];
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

uint16_t Fcs(const uint8_t* data, size_t length) {
    uint16_t fcs = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        fcs = uint16_t((fcs >> 8) ^ Crc16TableEntry(uint8_t((fcs ^ data[i]) & 0xFF)));
    }
    return fcs;
}

void Escaped(uint8_t octet) {
    if (octet == 0x7E || octet == 0x7D || octet < 0x20) {
        g_input.push_back(0x7D);
        g_input.push_back(uint8_t(octet ^ 0x20));
    } else {
        g_input.push_back(octet);
    }
}

void Framed(const uint8_t* content, size_t length) {
    g_input.push_back(0x7E);
    for (size_t i = 0; i < length; ++i) {
        Escaped(content[i]);
    }
    const uint16_t fcs = uint16_t(~Fcs(content, length));
    Escaped(uint8_t(fcs & 0xFF));
    Escaped(uint8_t(fcs >> 8));
    g_input.push_back(0x7E);
}

// An IP frame of 20 + units x 24 octets whose IP total length is off the frame's by the signed
// delta in seed[0].
void IpFrame(uint32_t units, const uint8_t* seed, size_t n) {
    const size_t size = 20 + units * 24;
    const int delta = n > 0 ? int(int8_t(seed[0])) : 0;
    const int claimed = int(size) + delta;
    const uint16_t total = uint16_t(claimed < 0 ? 0 : claimed);
    std::vector<uint8_t> content = {0xFF, 0x03, 0x00, 0x21};
    for (size_t k = 0; k < size; ++k) {
        content.push_back(n > 1 ? seed[1 + k % (n - 1)] : 0);
    }
    content[4] = 0x45;
    content[6] = uint8_t(total >> 8);
    content[7] = uint8_t(total);
    Framed(content.data(), content.size());
}

kernel::Kernel* Boot() {
    DebugSetSink(Quiet);
    static auto k = std::make_unique<kernel::Kernel>();
    k->Start([](void*) {
        snmp_entry();
        PppTransports().Attach(&g_agent, &g_link);
        g_link.chapEnable = 1;
        uint32_t used = 0;
        const uint8_t address[4] = {10, 0, 2, 15};
        snmp_agent_create(&g_agent, "ccp_ppp", 1161, 1162, address, g_memory, &used, 2048, Stub,
                          snmp_agent_null_callback, snmp_ppp_net_drv, nullptr, nullptr);
        g_link.callbacks = {PutChar, GetChar, nullptr};
        ppp_ipcp_addresses_set(&g_link, 0x0A00020F, 0x0A000202);
        nx_packet_pool_create(&g_pool, "NetX", 1568, g_poolMemory, sizeof g_poolMemory);
        PppTransports().StartIp(&g_pool, 0);
    });
    k->Advance(1);
    return k.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kernel::Kernel* k = Boot();
    if (size < 1 || size > 4 * kPppFrameBufferSize) {
        return 0;
    }
    const uint8_t start = data[0];
    g_link.authOfPeer = (start & 1) ? kPppChap : 0;
    g_link.lcpState = (start & 2) ? kPppOpened : kPppStopped;
    g_link.authenticated = (start & 4) ? 1 : 0;
    g_link.ipcpState = (start & 8) ? kPppOpened : kPppStopped;
    g_link.phase = (start & 8) ? 3 : (start & 2) ? 2 : 0;
    g_input.clear();
    g_next = 0;
    for (size_t i = 1; i < size;) {
        const uint8_t header = data[i++];
        const size_t length = (header & 0xC0) == 0x40 ? 8 : header & 0x7F;
        const size_t n = length < size - i ? length : size - i;
        if ((header & 0xC0) == 0x40) {
            IpFrame(header & 0x3F, data + i, n);
        } else if (header & 0x80) {
            g_input.insert(g_input.end(), data + i, data + i + n);
        } else {
            Framed(data + i, n);
        }
        i += n;
    }
    const uint32_t delivered = g_link.ipReceive.delivered;
    const uint32_t dropped = g_link.ipReceive.dropped;
    const uint32_t receivedBefore = g_link.received.ip;
    tx_event_flags_set(g_link.workerEvents, g_link.workerBit, TX_OR);
    k->Advance(0);
    k->Advance(1001);  // the time-out drops whatever frame is left open
    if (g_link.frameLength > kPppFrameBufferSize || g_link.ringCount > kPppRingSize ||
        g_link.txLength > kPppTxBufferSize || g_link.frameIndex > kPppFrameBufferSize ||
        g_link.chapChallengeLength > kChapChallengeSize) {
        __builtin_trap();
    }
    // No IP packet is joined across frames: one packet or one drop per IP frame at most.
    const uint32_t handled =
        g_link.ipReceive.delivered - delivered + g_link.ipReceive.dropped - dropped;
    if (handled > g_link.received.ip - receivedBefore) {
        __builtin_trap();
    }
    return 0;
}
