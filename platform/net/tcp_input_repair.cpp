/*
 * Adjusts lwIP's connection records around one incoming IPv4 TCP segment: the constructor acts
 * before lwIP takes the packet and the destructor after. The constructor parses the headers,
 * aborts a TIME-WAIT record matched by a bare SYN, and for a bare in-sequence ACK to a connection
 * with a shut receive window opens that window by one octet and remembers the record. The
 * destructor finds the record again by the saved addresses and ports, takes that octet back, and
 * clears the persist state once nothing is unsent.
 */
#include "platform/net/tcp_input_repair.h"

#include <cstring>

extern "C" {
#include "lwip/opt.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
}

namespace net {
namespace {

constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10;

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct tcp_pcb* Find(struct tcp_pcb* list, uint32_t source, uint32_t destination,
                     uint16_t sourcePort, uint16_t destinationPort) {
    for (struct tcp_pcb* pcb = list; pcb != nullptr; pcb = pcb->next) {
        if (pcb->remote_port == sourcePort && pcb->local_port == destinationPort &&
            ip4_addr_get_u32(ip_2_ip4(&pcb->remote_ip)) == source &&
            ip4_addr_get_u32(ip_2_ip4(&pcb->local_ip)) == destination) {
            return pcb;
        }
    }
    return nullptr;
}

}  // namespace

TcpInputRepair::TcpInputRepair(const uint8_t* packet, size_t length) {
    if (length < 20 || (packet[0] >> 4) != 4 || packet[9] != 6) {
        return;
    }
    const size_t header = size_t(packet[0] & 0x0F) * 4;
    const size_t total = size_t(packet[2]) << 8 | packet[3];
    // Only the fragment offset bits are tested: a packet with a nonzero offset has no TCP header
    // at its start.
    const bool fragment = ((packet[6] & 0x1F) | packet[7]) != 0;
    if (header < 20 || total > length || total < header + 20 || fragment) {
        return;
    }
    const uint8_t* tcp = packet + header;
    const size_t tcpHeader = size_t(tcp[12] >> 4) * 4;
    if (tcpHeader < 20 || total < header + tcpHeader) {
        return;
    }
    tcp_ = true;
    std::memcpy(&source_, packet + 12, 4);
    std::memcpy(&destination_, packet + 16, 4);
    sourcePort_ = uint16_t(tcp[0] << 8 | tcp[1]);
    destinationPort_ = uint16_t(tcp[2] << 8 | tcp[3]);
    const uint8_t flags = tcp[13];
    if ((flags & (kSyn | kRst | kAck)) == kSyn) {
        if (struct tcp_pcb* pcb =
                Find(tcp_tw_pcbs, source_, destination_, sourcePort_, destinationPort_)) {
            tcp_abort(pcb);  // a TIME-WAIT is freed without a segment
        }
        return;
    }
    // A SYN, FIN or RST, or any payload past the headers, leaves the packet to lwIP untouched.
    if ((flags & (kSyn | kRst | kFin | kAck)) != kAck || total != header + tcpHeader) {
        return;
    }
    struct tcp_pcb* pcb =
        Find(tcp_active_pcbs, source_, destination_, sourcePort_, destinationPort_);
    // Only where a bare ACK cannot end the connection (and free its record).
    if (pcb == nullptr || (pcb->state != ESTABLISHED && pcb->state != CLOSE_WAIT) ||
        pcb->rcv_wnd != 0 || pcb->rcv_nxt != Be32(tcp + 4)) {
        return;
    }
    pcb->rcv_wnd = 1;  // the ACK falls in the window: taken, not answered; nothing announced
    opened_ = pcb;
}

TcpInputRepair::~TcpInputRepair() {
    if (!tcp_) {
        return;
    }
    // Looked up again instead of through opened_, since the input may have freed the record;
    // opened_ is only compared.
    struct tcp_pcb* pcb =
        Find(tcp_active_pcbs, source_, destination_, sourcePort_, destinationPort_);
    if (pcb == nullptr) {
        return;
    }
    if (pcb == opened_ && pcb->rcv_wnd != 0) {
        --pcb->rcv_wnd;
    }
    if (pcb->persist_backoff != 0 && pcb->unsent == nullptr) {
        pcb->persist_backoff = 0;
        pcb->persist_cnt = 0;
        pcb->persist_probe = 0;
    }
}

}  // namespace net
