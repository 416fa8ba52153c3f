// The DHCP client: its thread keeps the client's state and timers (in ticks); answers come from
// the instance's packet tap into a bounded queue; requests go out through lwIP's UDP on the
// instance's interface, from address 0 until an address is bound.

#include "platform/net/nx_dhcp.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "platform/net/dhcp_message.h"
#include "platform/net/ip_instance.h"
#include "platform/net/stack_core.h"

extern "C" {
#include "lwip/opt.h"
#include "lwip/pbuf.h"
#include "lwip/udp.h"
}

namespace net {

// One per client, made by nx_dhcp_create and freed by nx_dhcp_delete or ForgetDhcpClients. The tap
// touches only the answer queue, and only under the lock. The client thread owns the timers, the
// tries and the offer, and the API calls read stopPending.
struct DhcpClientState {
    NX_DHCP* dhcp = nullptr;
    struct udp_pcb* pcb = nullptr;
    std::mutex lock;  // the answers (filled by the instance's tap)
    // Raw DHCP payloads in arrival order, at most kMaxAnswers of them. The thread swaps out the
    // whole queue each time it wakes.
    std::deque<std::vector<uint8_t>> answers;
    ULONG deadline = 0;  // tick of the next retransmission or timer, 0: none
    ULONG boundAt = 0;   // tick of the last acknowledgement
    // Counts retransmissions in the current selecting or requesting exchange. It picks the Backoff
    // step, and while requesting it ends the exchange at kRequestTries.
    UINT tries = 0;
    bool stopPending = false;  // a stop asked for and not yet taken by the thread
    // The address and server of the offer being requested. Every retransmitted request repeats
    // them, and only an acknowledgement for this address binds.
    ULONG offered = 0;
    ULONG offerServer = 0;
};

namespace {

// The marker that Valid checks. nx_dhcp_create sets it only after the thread exists, and
// nx_dhcp_delete and ForgetDhcpClients clear it.
constexpr ULONG kDhcpId = 0x44484350;  // "DHCP"
// Start, stop and renew come from the API calls, and answer comes from the tap. The thread takes
// all of them at once with TX_OR_CLEAR.
constexpr ULONG kEventAnswer = 0x1, kEventStart = 0x2, kEventStop = 0x4, kEventRenew = 0x8;
constexpr ULONG kEventAll = kEventAnswer | kEventStart | kEventStop | kEventRenew;
// Every seconds value in this code becomes ticks at this rate, so a lease of 3600 seconds is
// 360000 ticks.
constexpr ULONG kTicksPerSecond = 100;
constexpr size_t kMaxAnswers = 16;
constexpr UINT kRequestTries = 4;
constexpr ULONG kRenewRetry = 60 * kTicksPerSecond;
constexpr ULONG kBroadcast = 0xFFFFFFFF;

// Lets ForgetDhcpClients reach every client that nx_dhcp_create registered and that nx_dhcp_delete
// has not yet removed.
std::vector<DhcpClientState*> g_clients;  // guarded by the core lock

// A record counts as a live client only when it has both the marker and its state. A zeroed or
// deleted record is therefore refused with NX_PTR_ERROR.
bool Valid(const NX_DHCP* d) {
    return d != nullptr && d->nx_dhcp_id == kDhcpId && d->nx_dhcp_impl != nullptr;
}

// Retransmission back-off of discovery and requests: 4, 8, 16, 32, then 64 seconds.
ULONG Backoff(UINT tries) {
    // tries is capped at 4, so the shift never exceeds 4. For example, tries 2 gives 4 << 2 = 16
    // seconds (1600 ticks), and tries 9 still gives 64 seconds.
    const UINT shift = tries < 4 ? tries : 4;
    return (4u << shift) * kTicksPerSecond;
}

// Multiplies in 64 bits and caps the result at 0x7FFFFFFF ticks, about 248 days. A lease of
// 0xFFFFFFFF seconds is therefore held at that cap instead of wrapping.
ULONG Seconds(ULONG seconds) {
    const uint64_t ticks = uint64_t(seconds) * kTicksPerSecond;
    return ticks > 0x7FFFFFFF ? 0x7FFFFFFF : ULONG(ticks);
}

// Called by the instance's Input for every non-ARP packet, possibly inside an interrupt handler. A
// DHCP payload is claimed (true) even when the queue is already full and the answer is dropped, so
// it never goes on to lwIP. Anything else returns false and continues into lwIP.
bool Tap(NX_IP*, const uint8_t* packet, ULONG length, void* context) {
    const uint8_t* payload = nullptr;
    size_t n = 0;
    if (!DhcpPayloadOf(packet, length, &payload, &n)) {
        return false;
    }
    auto* state = static_cast<DhcpClientState*>(context);
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->answers.size() < kMaxAnswers) {
            state->answers.emplace_back(payload, payload + n);
        }
    }
    tx_event_flags_set(&state->dhcp->nx_dhcp_events, kEventAnswer, TX_OR);
    return true;
}

// Rebuilds the interface's MAC from the instance's two words, in the same layout InitNetif uses.
// For example, msw 0x0011 and lsw 0x22334455 give 00:11:22:33:44:55.
void Mac(const NX_IP* ip, uint8_t mac[6]) {
    const ULONG msw = ip->nx_ip_arp_physical_address_msw;
    const ULONG lsw = ip->nx_ip_arp_physical_address_lsw;
    const uint8_t bytes[6] = {uint8_t(msw >> 8),  uint8_t(msw),      uint8_t(lsw >> 24),
                              uint8_t(lsw >> 16), uint8_t(lsw >> 8), uint8_t(lsw)};
    std::memcpy(mac, bytes, 6);
}

// Builds the message before taking the core lock, then sends it under that lock through the
// client's pcb on this instance's interface. Nothing is sent, and nothing is reported, when the
// interface or pcb is gone or when BuildDhcpMessage returned length 0.
void Send(NX_DHCP* d, uint8_t type, ULONG to, ULONG clientAddress, ULONG requested, ULONG server) {
    DhcpRequestFields f;
    f.type = type;
    f.xid = uint32_t(d->nx_dhcp_xid);
    Mac(d->nx_dhcp_ip_ptr, f.mac);
    f.clientAddress = uint32_t(clientAddress);
    f.requested = uint32_t(requested);
    f.server = uint32_t(server);
    f.broadcast = to == kBroadcast;
    uint8_t message[kDhcpMessageRoom];
    const size_t length = BuildDhcpMessage(f, message, sizeof message);
    CoreLock core;
    const struct netif* nif = NetifOf(d->nx_dhcp_ip_ptr);
    DhcpClientState* state = d->nx_dhcp_impl;
    if (nif == nullptr || state->pcb == nullptr || length == 0) {
        return;
    }
    struct pbuf* p = pbuf_alloc(PBUF_TRANSPORT, u16_t(length), PBUF_RAM);
    if (p == nullptr) {
        return;
    }
    pbuf_take(p, message, u16_t(length));
    ip_addr_t destination;
    // Addresses are kept in host order here and converted for lwIP. The source is clientAddress,
    // which is 0 until an address is bound.
    ip_addr_set_ip4_u32(&destination, lwip_htonl(to));
    ip_addr_t source;
    ip_addr_set_ip4_u32(&source, lwip_htonl(clientAddress));
    udp_sendto_if_src(state->pcb, p, &destination, kDhcpServerPort, const_cast<struct netif*>(nif),
                      &source);
    // udp_sendto_if_src leaves the pbuf with its caller, so it is freed here whatever the send
    // returned.
    pbuf_free(p);
}

// The callback runs on the client thread and only on a real change, so setting the current state
// again is silent.
void SetState(NX_DHCP* d, UINT state) {
    if (d->nx_dhcp_state == state) {
        return;
    }
    d->nx_dhcp_state = state;
    if (d->nx_dhcp_state_change_callback != nullptr) {
        d->nx_dhcp_state_change_callback(d, UCHAR(state));
    }
}

ULONG Now() {
    return tx_time_get();
}

// Starts a fresh exchange with a new transaction id, and the first retransmission falls due 4
// seconds later. The callback sees INIT and then SELECTING, in that order.
void Discover(NX_DHCP* d) {
    DhcpClientState* s = d->nx_dhcp_impl;
    // Two rand() values, the second shifted 16 bits, make the id. Replies that carry an older id
    // then fail ParseDhcpReply.
    d->nx_dhcp_xid = ULONG(std::rand()) ^ (ULONG(std::rand()) << 16);
    s->tries = 0;
    SetState(d, NX_DHCP_STATE_INIT);
    SetState(d, NX_DHCP_STATE_SELECTING);
    Send(d, kDhcpDiscover, kBroadcast, 0, 0, 0);
    s->deadline = Now() + Backoff(0);
}

// The bound address leaves the instance (the lease ended).
void Unbind(NX_DHCP* d) {
    if (d->nx_dhcp_ip_address != 0) {
        // Only the address and the gateway go to 0; the mask stays as it was.
        nx_ip_address_set(d->nx_dhcp_ip_ptr, 0, d->nx_dhcp_network_mask);
        nx_ip_gateway_address_set(d->nx_dhcp_ip_ptr, 0);
        d->nx_dhcp_ip_address = 0;
    }
}

// Records the lease and arms the renewal deadline. Used for the first acknowledgement and again
// for every renewing or rebinding one.
void Bind(NX_DHCP* d, const DhcpReply& r) {
    DhcpClientState* s = d->nx_dhcp_impl;
    NX_IP* ip = d->nx_dhcp_ip_ptr;
    // A renewal that returns the same address and mask leaves the instance as it is. A zero router
    // leaves the gateway unchanged.
    if (ip->nx_ip_address != r.address || ip->nx_ip_network_mask != r.mask) {
        nx_ip_address_set(ip, r.address, r.mask);
    }
    if (r.router != 0 && ip->nx_ip_gateway_address != r.router) {
        nx_ip_gateway_address_set(ip, r.router);
    }
    d->nx_dhcp_ip_address = r.address;
    d->nx_dhcp_network_mask = r.mask;
    d->nx_dhcp_gateway_address = r.router;
    d->nx_dhcp_server_ip = r.server;
    d->nx_dhcp_lease_time = r.lease;
    d->nx_dhcp_renewal_time = r.renewal;
    d->nx_dhcp_rebind_time = r.rebinding;
    s->boundAt = Now();
    // Renewal is timed from this acknowledgement. For example, a renewal time of 1800 seconds
    // bound at tick 5000 sets the deadline to 185000.
    s->deadline = s->boundAt + Seconds(r.renewal);
    s->tries = 0;
    SetState(d, NX_DHCP_STATE_BOUND);
}

// Drops any reply that ParseDhcpReply refuses for this client's transaction id and MAC. A reply
// type that does not fit the current state is ignored.
void TakeAnswer(NX_DHCP* d, const std::vector<uint8_t>& bytes) {
    DhcpClientState* s = d->nx_dhcp_impl;
    uint8_t mac[6];
    Mac(d->nx_dhcp_ip_ptr, mac);
    DhcpReply r;
    if (!ParseDhcpReply(bytes.data(), bytes.size(), uint32_t(d->nx_dhcp_xid), mac, &r)) {
        return;
    }
    switch (d->nx_dhcp_state) {
        case NX_DHCP_STATE_SELECTING:
            if (r.type == kDhcpOffer) {
                s->offered = r.address;
                s->offerServer = r.server;
                s->tries = 0;
                SetState(d, NX_DHCP_STATE_REQUESTING);
                // The request still goes out from address 0 as a broadcast, naming the server of
                // the offer it accepts.
                Send(d, kDhcpRequest, kBroadcast, 0, r.address, r.server);
                s->deadline = Now() + Backoff(0);
            }
            break;
        case NX_DHCP_STATE_REQUESTING:
            // An acknowledgement for any other address is ignored, and the request goes on
            // retrying until Timer gives up.
            if (r.type == kDhcpAck && r.address == s->offered) {
                Bind(d, r);
            } else if (r.type == kDhcpNak) {
                Discover(d);
            }
            break;
        case NX_DHCP_STATE_RENEWING:
        case NX_DHCP_STATE_REBINDING:
            if (r.type == kDhcpAck && r.address == d->nx_dhcp_ip_address) {
                Bind(d, r);
            } else if (r.type == kDhcpNak) {
                Unbind(d);
                Discover(d);
            }
            break;
        default:
            break;
    }
}

// Renewal goes unicast to the server that granted the lease, from the bound address, with a new
// transaction id. Timer repeats it every 60 seconds.
void Renew(NX_DHCP* d) {
    DhcpClientState* s = d->nx_dhcp_impl;
    d->nx_dhcp_xid = ULONG(std::rand()) ^ (ULONG(std::rand()) << 16);
    SetState(d, NX_DHCP_STATE_RENEWING);
    Send(d, kDhcpRequest, d->nx_dhcp_server_ip, d->nx_dhcp_ip_address, 0, 0);
    s->deadline = Now() + kRenewRetry;
}

// Runs once the deadline has passed and sets the next deadline. The retry rules of each state live
// here.
void Timer(NX_DHCP* d) {
    DhcpClientState* s = d->nx_dhcp_impl;
    // Unsigned tick difference since the last acknowledgement, compared below with the rebinding
    // and lease times.
    const ULONG sinceBound = Now() - s->boundAt;
    switch (d->nx_dhcp_state) {
        case NX_DHCP_STATE_SELECTING:
            ++s->tries;
            Send(d, kDhcpDiscover, kBroadcast, 0, 0, 0);
            s->deadline = Now() + Backoff(s->tries);
            break;
        case NX_DHCP_STATE_REQUESTING:
            // Four requests in all, each followed by a wait of 4, 8, 16 and then 32 seconds. The
            // expiry after the fourth starts discovery over.
            if (++s->tries >= kRequestTries) {
                Discover(d);
            } else {
                Send(d, kDhcpRequest, kBroadcast, 0, s->offered, s->offerServer);
                s->deadline = Now() + Backoff(s->tries);
            }
            break;
        // The renewal time has been reached.
        case NX_DHCP_STATE_BOUND:
            Renew(d);
            break;
        case NX_DHCP_STATE_RENEWING:
        case NX_DHCP_STATE_REBINDING:
            // The lease end is checked before the rebinding time, so an expired lease always
            // unbinds, even if rebinding never began.
            if (sinceBound >= Seconds(d->nx_dhcp_lease_time)) {
                Unbind(d);
                Discover(d);
                break;
            }
            // From the rebinding time on, the request is broadcast and the state becomes
            // REBINDING. Before that, it goes unicast to the leasing server.
            if (sinceBound >= Seconds(d->nx_dhcp_rebind_time)) {
                SetState(d, NX_DHCP_STATE_REBINDING);
                Send(d, kDhcpRequest, kBroadcast, d->nx_dhcp_ip_address, 0, 0);
            } else {
                Send(d, kDhcpRequest, d->nx_dhcp_server_ip, d->nx_dhcp_ip_address, 0, 0);
            }
            s->deadline = Now() + kRenewRetry;
            // The next try never falls after the lease end. For example, with a 3600-second lease,
            // a timer at 3580 seconds after binding would give 3640; it is pulled back to 3600,
            // where the lease check above unbinds.
            if (s->deadline - s->boundAt > Seconds(d->nx_dhcp_lease_time)) {
                s->deadline = s->boundAt + Seconds(d->nx_dhcp_lease_time);
            }
            break;
        default:
            // No other state has anything to time, and a zero deadline lets the thread wait
            // forever.
            s->deadline = 0;
            break;
    }
}

// The client's only worker. Each pass waits for an event or the deadline, applies stop, start and
// renew in that order, and feeds the queued answers to TakeAnswer. Last, it runs Timer if the
// deadline has passed.
void ClientThread(ULONG_PTR input) {
    auto* d = reinterpret_cast<NX_DHCP*>(input);
    DhcpClientState* s = d->nx_dhcp_impl;
    for (;;) {
        ULONG wait = TX_WAIT_FOREVER;
        if (s->deadline != 0 && d->nx_dhcp_state != NX_DHCP_STATE_NOT_STARTED) {
            // The difference is read as signed, so a deadline that has already passed gives zero
            // or less and the wait becomes TX_NO_WAIT.
            const long left = long(s->deadline - Now());
            wait = left > 0 ? ULONG(left) : TX_NO_WAIT;
        }
        ULONG events = 0;
        // A timeout returns with events still 0, which leaves only the deadline check below to
        // act.
        tx_event_flags_get(&d->nx_dhcp_events, kEventAll, TX_OR_CLEAR, &events, wait);
        // Stop is handled before start. A stop followed at once by nx_dhcp_start, with both
        // pending together, therefore ends in a fresh discovery.
        if (events & kEventStop) {
            s->stopPending = false;
            SetState(d, NX_DHCP_STATE_NOT_STARTED);
            s->deadline = 0;
        }
        if ((events & kEventStart) && d->nx_dhcp_state == NX_DHCP_STATE_NOT_STARTED) {
            Discover(d);
        }
        if ((events & kEventRenew) && d->nx_dhcp_state == NX_DHCP_STATE_BOUND) {
            Renew(d);
        }
        // The queue is swapped out under the lock. TakeAnswer, which sends, can then run without
        // the lock while the tap fills a new queue.
        std::deque<std::vector<uint8_t>> answers;
        {
            std::lock_guard<std::mutex> guard(s->lock);
            answers.swap(s->answers);
        }
        for (const auto& a : answers) {
            // Answers are drained even while stopped, though not used, so a stopped client's queue
            // is emptied on every pass.
            if (d->nx_dhcp_state != NX_DHCP_STATE_NOT_STARTED) {
                TakeAnswer(d, a);
            }
        }
        // Checked again after the answers, because an answer may have moved the deadline, for
        // example from a request retry to the renewal time.
        if (s->deadline != 0 && d->nx_dhcp_state != NX_DHCP_STATE_NOT_STARTED &&
            long(s->deadline - Now()) <= 0) {
            Timer(d);
        }
    }
}

// Interrupts are off while both fields change. Input running in an interrupt handler therefore
// never sees a tap paired with the wrong context.
void SetTap(NX_IP* ip, DhcpClientState* state) {
    TX_INTERRUPT_SAVE_AREA
    TX_DISABLE
    ip->nx_ip_impl->tap = state != nullptr ? &Tap : nullptr;
    ip->nx_ip_impl->tapContext = state;
    TX_RESTORE
}

}  // namespace

// For each registered client, removes its pcb, clears its marker so Valid refuses the record, and
// frees its state.
void ForgetDhcpClients() {
    for (DhcpClientState* state : g_clients) {
        if (state->pcb != nullptr) {
            udp_remove(state->pcb);
        }
        state->dhcp->nx_dhcp_id = 0;
        state->dhcp->nx_dhcp_impl = nullptr;
        delete state;
    }
    g_clients.clear();
}

}  // namespace net

using net::DhcpClientState;

// Creates the client in NOT_STARTED. It binds a UDP pcb to the client port on any address, then
// makes the event group and the auto-started thread, and installs the tap last. Each failure
// undoes, in reverse order, what was already made.
UINT nx_dhcp_create(NX_DHCP* dhcp, NX_IP* ip, const CHAR* name) {
    if (dhcp == nullptr || ip == nullptr || ip->nx_ip_impl == nullptr) {
        return NX_PTR_ERROR;
    }
    // The client sends through lwIP's UDP, so the instance must have UDP enabled first.
    if (!ip->nx_ip_udp_enabled) {
        return NX_NOT_ENABLED;
    }
    auto* state = new (std::nothrow) DhcpClientState;
    if (state == nullptr) {
        return NX_NOT_SUCCESSFUL;
    }
    // The whole record, thread stack included, is zeroed before any field is set, so it holds no
    // marker until the end.
    std::memset(static_cast<void*>(dhcp), 0, sizeof *dhcp);
    dhcp->nx_dhcp_name = name;
    dhcp->nx_dhcp_ip_ptr = ip;
    dhcp->nx_dhcp_state = NX_DHCP_STATE_NOT_STARTED;
    dhcp->nx_dhcp_impl = state;
    state->dhcp = dhcp;
    {
        net::CoreLock core;
        // The pcb is made and registered under the core lock, which guards lwIP and g_clients
        // alike.
        state->pcb = udp_new();
        if (state->pcb == nullptr ||
            udp_bind(state->pcb, IP4_ADDR_ANY, net::kDhcpClientPort) != ERR_OK) {
            if (state->pcb != nullptr) {
                udp_remove(state->pcb);
            }
            delete state;
            dhcp->nx_dhcp_impl = nullptr;
            return NX_PORT_UNAVAILABLE;
        }
        net::g_clients.push_back(state);
    }
    UINT status = tx_event_flags_create(&dhcp->nx_dhcp_events, const_cast<CHAR*>("DHCP Client"));
    if (status == TX_SUCCESS) {
        // The thread starts at once. With state NOT_STARTED and no deadline, it just waits for
        // nx_dhcp_start.
        status = tx_thread_create(&dhcp->nx_dhcp_thread, const_cast<CHAR*>("DHCP Client"),
                                  net::ClientThread, reinterpret_cast<ULONG_PTR>(dhcp),
                                  dhcp->nx_dhcp_thread_stack, sizeof dhcp->nx_dhcp_thread_stack,
                                  NX_DHCP_THREAD_PRIORITY, NX_DHCP_THREAD_PRIORITY,
                                  TX_NO_TIME_SLICE, TX_AUTO_START);
        if (status != TX_SUCCESS) {
            tx_event_flags_delete(&dhcp->nx_dhcp_events);
        }
    }
    if (status != TX_SUCCESS) {
        net::CoreLock core;
        udp_remove(state->pcb);
        std::erase(net::g_clients, state);
        delete state;
        dhcp->nx_dhcp_impl = nullptr;
        return status;
    }
    // The marker is set only once the thread exists, and the tap is installed after it, so no
    // answer is queued for a client that could still fail.
    dhcp->nx_dhcp_id = net::kDhcpId;
    net::SetTap(ip, state);
    return NX_SUCCESS;
}

// Removes the tap first so Input can no longer reach the state, then the thread, then the pcb. The
// bound address stays on the instance.
UINT nx_dhcp_delete(NX_DHCP* dhcp) {
    if (!net::Valid(dhcp)) {
        return NX_PTR_ERROR;
    }
    DhcpClientState* state = dhcp->nx_dhcp_impl;
    net::SetTap(dhcp->nx_dhcp_ip_ptr, nullptr);
    tx_thread_terminate(&dhcp->nx_dhcp_thread);
    tx_thread_delete(&dhcp->nx_dhcp_thread);
    tx_event_flags_delete(&dhcp->nx_dhcp_events);
    {
        net::CoreLock core;
        udp_remove(state->pcb);
        std::erase(net::g_clients, state);
    }
    delete state;
    dhcp->nx_dhcp_impl = nullptr;
    dhcp->nx_dhcp_id = 0;
    return NX_SUCCESS;
}

UINT nx_dhcp_start(NX_DHCP* dhcp) {
    if (!net::Valid(dhcp)) {
        return NX_PTR_ERROR;
    }
    // A start is accepted when the client is not started, or when a stop is still waiting for the
    // thread. The thread then takes the stop before the start.
    if (dhcp->nx_dhcp_state != NX_DHCP_STATE_NOT_STARTED && !dhcp->nx_dhcp_impl->stopPending) {
        return NX_DHCP_ALREADY_STARTED;
    }
    return tx_event_flags_set(&dhcp->nx_dhcp_events, net::kEventStart, TX_OR);
}

UINT nx_dhcp_stop(NX_DHCP* dhcp) {
    if (!net::Valid(dhcp)) {
        return NX_PTR_ERROR;
    }
    if (dhcp->nx_dhcp_state == NX_DHCP_STATE_NOT_STARTED) {
        return NX_DHCP_NOT_STARTED;
    }
    // Set before the event, so a start made right after this call passes its check before the
    // thread has acted on the stop.
    dhcp->nx_dhcp_impl->stopPending = true;
    return tx_event_flags_set(&dhcp->nx_dhcp_events, net::kEventStop, TX_OR);
}

UINT nx_dhcp_force_renew(NX_DHCP* dhcp) {
    if (!net::Valid(dhcp)) {
        return NX_PTR_ERROR;
    }
    // A bound client with a stop pending is treated as not bound.
    if (dhcp->nx_dhcp_state != NX_DHCP_STATE_BOUND || dhcp->nx_dhcp_impl->stopPending) {
        return NX_DHCP_NOT_BOUND;
    }
    return tx_event_flags_set(&dhcp->nx_dhcp_events, net::kEventRenew, TX_OR);
}

UINT nx_dhcp_state_change_notify(NX_DHCP* dhcp, NX_DHCP_STATE_CHANGE callback) {
    if (!net::Valid(dhcp)) {
        return NX_PTR_ERROR;
    }
    // Replaces any earlier callback. Null turns notification off, because SetState checks for it.
    dhcp->nx_dhcp_state_change_callback = callback;
    return NX_SUCCESS;
}
