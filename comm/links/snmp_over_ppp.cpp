/*
 * Binds PPP links to SNMP agents through one shared LinkSnmpTransports table set up by kPppParts.
 * Creation also gives the agent WaitLinkEnabled, which holds the dispatch threads until the IP
 * instance exists and its link is up. Responses pass through SendPppFrame, which replaces one
 * longer than the peer's MRU with a tooBig answer, and then through ntcip_packet_send, which
 * frames it under the protect mutex. The IP driver's enable waits for IPCP before giving the
 * instance its address and MTU, while disable closes LCP and waits a bounded time for it to close.
 */
#include "comm/links/snmp_over_ppp.h"

#include <algorithm>

#include "comm/links/snmp_too_big.h"
#include "ntcip/chap_callbacks.h"
#include "platform/net/nx_link_events.h"
#include "runtime/debug_print.h"
#include "store/db_services.h"

namespace {

// Disable checks up to 30 times, 1000 ticks apart, so it waits at most 30000 ticks for LCP to
// close.
constexpr ULONG kDisableChecks = 30;
constexpr ULONG kDisableCheckTicks = 1000;
// Ticks a dispatch thread sleeps before WaitLinkEnabled reports the link still down.
constexpr ULONG kLinkPoll = 50;
// The low octets of the 0x00C1 and 0x0021 protocols, given to the table as its SNMP and IP frame
// identifiers.
constexpr uint8_t kSnmpIdentifier = 0xC1;
constexpr uint8_t kIpIdentifier = 0x21;

using PppTransport = PppSnmpTransports::Transport;

void EmptyPppOutOfFrame(uint8_t) {}

// The dispatch threads wait for the IP link before each receive: 0 once it is up.
int WaitLinkEnabled(snmp_agent* agent) {
    // Returns 0 only when the agent is attached, its IP instance has started and the link flag is
    // set; otherwise the caller is held back for 50 ticks and 1 is returned.
    PppTransport* t = PppTransports().Of(agent);
    if (t != nullptr && t->ip.IpStarted() && t->ip.Ip()->nx_ip_driver_link_up) {
        return 0;
    }
    tx_thread_sleep(kLinkPoll);
    return 1;
}

// A failed link creation is printed and the driver's creation goes on.
int CreatePppLink(PppTransport* t, snmp_agent* agent) {
    const int status = ppp_create(t->link, "SNMP OVER PPP", t->ip.Ip(), agent,
                                  kSnmpDispatchPriority, EmptyPppOutOfFrame, nullptr);
    // Installed whatever the creation status is.
    agent->wait_link_enabled = WaitLinkEnabled;
    return status;
}

// A response in a 0x00C1 frame, whose information stays within the peer's MRU: a longer
// response is answered tooBig.
void SendPppFrame(PppTransport* t, const uint8_t* message, uint32_t length) {
    const uint32_t mru = t->link->mru;
    // A response exactly the MRU in length passes unchanged. With an MRU of 1500 and a 1600-octet
    // response, the tooBig answer is built within min(1500, 512) = 512 octets; a result of 0 means
    // no answer could be built and nothing is sent.
    if (length > mru) {
        uint8_t* tooBig = t->extra.tooBig;
        const uint32_t n =
            SnmpTooBigOf(message, length, tooBig, std::min(mru, PppTransportExtra::kTooBigSize));
        if (n == 0) {
            DebugPrint("snmp_ppp_net_drv: message of %u octets above the MRU %u dropped\n",
                       unsigned(length), unsigned(mru));
            return;
        }
        DebugPrintLevel1("snmp_ppp_net_drv: response of %u octets above the MRU %u: tooBig\n",
                         unsigned(length), unsigned(mru));
        db_count_snmp_in_too_bigs();
        message = tooBig;
        length = n;
    }
    // The send result is not checked here.
    ntcip_packet_send(t->link, message, length);
}

PppLink* LinkOf(NX_IP* ip) {
    return PppWorker().OfIp(ip);
}

void Enable(NX_IP* ip, PppLink* link) {
    TX_THREAD* self = tx_thread_identify();
    UINT previous = 0;
    // The thread's preemption threshold is set to 0 and then put straight back to its previous
    // value; a failure of either call is only printed.
    UINT status = tx_thread_preemption_change(self, 0, &previous);
    if (status != TX_SUCCESS) {
        DebugPrint("_nx_ppp_driver: tx_thread_preemption failed %02x\n", status);
    }
    status = tx_thread_preemption_change(self, previous, &previous);
    if (status != TX_SUCCESS) {
        DebugPrint("_nx_ppp_driver: tx_thread_preemption_change failed %02x\n", status);
    }
    // The instance's thread stays here until IPCP has opened.
    ULONG actual = 0;
    // TX_OR_CLEAR consumes kPppIpcpUp, so a later enable waits for IPCP to open again. The address
    // is given with an all-ones mask, and the MTU equals the peer's MRU so each packet fits one
    // frame.
    if (tx_event_flags_get(&link->ipEvents, kPppIpcpUp, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER) ==
        TX_SUCCESS) {
        nx_ip_address_set(ip, link->localAddress, 0xFFFFFFFF);
        nx_ip_interface_mtu_set(ip, link->mru);
        ip->nx_ip_driver_link_up = 1;
    }
}

void Disable(NX_IP* ip, PppLink* link) {
    // The link is marked down once LCP has closed or after the last check, whichever comes first.
    lcp_state_machine(link, kLcpClose);
    for (ULONG check = 0; check < kDisableChecks && link->lcpState != kPppClosed; ++check) {
        tx_thread_sleep(kDisableCheckTicks);
    }
    ip->nx_ip_driver_link_up = 0;
}

const PppSnmpTransports::Parts kPppParts = {
    "snmp_ppp_net_drv",
    "snmp_ppp_net_drv PPP create for SNMP failed\n",
    false,
    "PPP over SNMP/IP",
    "ppp_snmp_receive",
    _nx_ppp_driver,
    ppp_frame_get_byte,
    [] { return PppWorker().Thread(); },
    kSnmpIdentifier,
    kIpIdentifier,
    CreatePppLink,
    SendPppFrame,
};

PppSnmpTransports g_pppTransports{kPppParts};

}  // namespace

PppSnmpTransports& PppTransports() {
    return g_pppTransports;
}

int ppp_snmp_receive(PppLink* link) {
    return g_pppTransports.SnmpReceive(link);
}

void ppp_ip_receive(PppLink* link) {
    LinkIpFrameReceive(&link->ipReceive, link->ip, link, ppp_frame_get_byte);
}

int ntcip_packet_send(PppLink* link, const uint8_t* message, uint32_t length) {
    // A failure to take the mutex is only printed, and framing goes on.
    UINT status = tx_mutex_get(&link->protect, TX_WAIT_FOREVER);
    if (status != TX_SUCCESS) {
        DebugPrint("ntcip_packet_send: tx_mutex_get failed %02x\n", status);
    }
    // The protocol field goes first, then the message octets; the result of ppp_frame_send is
    // returned only after the mutex is released.
    ppp_frame_put_protocol(link, kPppSnmp);
    for (uint32_t i = 0; i < length; ++i) {
        ppp_frame_put_byte(link, message[i]);
    }
    const int sent = ppp_frame_send(link);
    status = tx_mutex_put(&link->protect);
    if (status != TX_SUCCESS) {
        DebugPrint("ntcip_packet_send: tx_mutex_put failed %02x\n", status);
    }
    return sent;
}

void _nx_ppp_driver(NX_IP_DRIVER* request) {
    // Static, so the part table is built once and shared by every call.
    static const LinkIpDriverParts<PppLink> parts = {LinkOf, ppp_ip_packet_send, Enable, Disable};
    LinkIpDriver(request, parts);
}

void ppp_ip_packet_send(PppLink* link) {
    // Only the head packet per call; it is popped whether or not ppp_frame_send succeeded.
    NX_PACKET* packet = link->ipQueueHead;
    if (packet == nullptr) {
        return;
    }
    // One packet per frame: the instance's MTU is the peer's MRU.
    ppp_frame_put_protocol(link, kPppIp);
    LinkIpPacketOctets(packet, [link](uint8_t octet) { ppp_frame_put_byte(link, octet); });
    ppp_frame_send(link);
    LinkIpQueuePop(link);
}

void SnmpOverPppEndOfBoot() {
    // Clears the table first, then the link's boot state, then the CHAP callbacks.
    g_pppTransports.Forget();
    PppEndOfBoot();
    ChapCallbacksReset();
}
