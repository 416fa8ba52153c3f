/*
 * Binds PMPP links to SNMP agents through one shared LinkSnmpTransports table, set up by
 * kPmppParts, whose receive path is entered from pmpp_snmp_receive. Its responses go out through
 * SendPmppFrame, which picks the radio's transfers in the RDI mode or a PMPP frame built by
 * ntcip_pmpp_packet_send. That frame is either sent at once or, for a request to all stations or a
 * group, kept as the poll reply. IP traffic passes through _nx_pmpp_driver, and
 * pmpp_ip_packet_send frames one queued packet at a time.
 */
#include "comm/links/snmp_over_pmpp.h"

#include <cstring>

#include "comm/links/rdi_link.h"
#include "runtime/debug_print.h"
#include "runtime/mutex_wait.h"
#include "store/db_services.h"

namespace {

using PmppTransport = PmppSnmpTransports::Transport;

void EmptyPmppOutOfFrame(uint8_t) {}

int CreatePmppLink(PmppTransport* t, snmp_agent* agent) {
    // An empty poll reply, so nothing kept before this creation can answer a poll.
    t->link->pollReplyLength = 0;
    return pmpp_create(t->link, "SNMP OVER pmpp", t->ip.Ip(), agent, kSnmpDispatchPriority,
                       EmptyPmppOutOfFrame, nullptr, nullptr);
}

// A response in a frame: PMPP, or the radio's transfers in the RDI mode.
void SendPmppFrame(PmppTransport* t, const uint8_t* message, uint32_t length) {
    if (t->link->rdiMode) {
        rdi_packet_send(t->link, message, length);
    } else {
        ntcip_pmpp_packet_send(t->link, message, length);
    }
    // Counted on every call, even when the chosen sender dropped the message, since neither result
    // is checked.
    db_count_snmp_out_pkts();
}

const PmppSnmpTransports::Parts kPmppParts = {
    "snmp_pmpp_net_drv",
    "snmp_pmpp_net_drv pmpp create for SNMP failed\n",
    true,
    "PMPP over SNMP/IP",
    "pmpp_snmp_receive",
    _nx_pmpp_driver,
    pmpp_frame_get_byte,
    [] { return PmppWorker().Thread(); },
    kPmppSnmp,
    kPmppIp,
    CreatePmppLink,
    SendPmppFrame,
};

PmppSnmpTransports g_pmppTransports{kPmppParts};

}  // namespace

PmppSnmpTransports& PmppTransports() {
    return g_pmppTransports;
}

int pmpp_snmp_receive(PmppLink* link, int) {
    return g_pmppTransports.SnmpReceive(link);
}

int ntcip_pmpp_packet_send(PmppLink* link, const uint8_t* message, uint32_t length) {
    // The transmit buffer is built and then sent or copied under the protect mutex, so another
    // sender's frame cannot mix into it.
    MutexWaitThroughAborts(&link->protect);
    pmpp_frame_start(link);
    pmpp_frame_put_byte(link, kPmppSnmp);
    for (uint32_t i = 0; i < length; ++i) {
        pmpp_frame_put_byte(link, message[i]);
    }
    int result = 1;
    // A request to all stations or a group gets no immediate frame; the built frame waits as the
    // poll reply, unless it overflowed kPmppMaxFrame, in which case it is counted in framesTooLong
    // and 0 is returned.
    if (link->receivedAddress == kPmppAllStations || link->receivedGroup != 0) {
        if (link->txOverflow) {
            ++link->framesTooLong;
            DebugPrint("ntcip_pmpp_packet_send: reply longer than %u octets dropped\n",
                       unsigned(kPmppMaxFrame));
            result = 0;
        } else {
            // The poll reply keeps the framed octets together with their unescaped length and FCS.
            std::memcpy(link->pollReply, link->txBuffer, link->txLength);
            link->pollReplyLength = link->txLength;
            link->pollReplyUnescaped = link->txUnescaped;
            link->pollReplyFcs = link->txFcs;
        }
    } else {
        result = pmpp_frame_send(link);
    }
    // Released on every path, both kept and sent.
    tx_mutex_put(&link->protect);
    return result;
}

void pmpp_ip_receive(PmppLink* link) {
    // Octets are read through pmpp_frame_get_byte into the link's IP receive state and handed to
    // the link's IP instance.
    LinkIpFrameReceive(&link->ipReceive, link->ip, link, pmpp_frame_get_byte);
}

void _nx_pmpp_driver(NX_IP_DRIVER* request) {
    // The link of an IP instance is found through the worker; enabling and disabling only set the
    // instance's link-up flag.
    static const LinkIpDriverParts<PmppLink> parts = {
        [](NX_IP* ip) { return PmppWorker().OfIp(ip); },
        pmpp_ip_packet_send,
        [](NX_IP* ip, PmppLink*) { ip->nx_ip_driver_link_up = 1; },
        [](NX_IP* ip, PmppLink*) { ip->nx_ip_driver_link_up = 0; },
    };
    LinkIpDriver(request, parts);
}

void pmpp_ip_packet_send(PmppLink* link) {
    // Only the head packet per call; it is popped whether or not the frame went out, and only a
    // sent frame counts in ipFramesSent.
    NX_PACKET* packet = link->ipQueueHead;
    if (packet == nullptr) {
        return;
    }
    pmpp_frame_start(link);
    pmpp_frame_put_byte(link, kPmppIp);
    LinkIpPacketOctets(packet, [link](uint8_t octet) { pmpp_frame_put_byte(link, octet); });
    if (pmpp_frame_send(link)) {
        ++link->ipFramesSent;
    }
    LinkIpQueuePop(link);
}

void SnmpOverPmppEndOfBoot() {
    // The table is cleared before the link's own end-of-boot.
    g_pmppTransports.Forget();
    PmppEndOfBoot();
}
