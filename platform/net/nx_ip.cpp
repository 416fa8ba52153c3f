// IP instances: an lwIP interface per instance and a firmware thread that carries frames
// between the link driver and lwIP, as the stack's own IP thread would. A frame handed up by an
// interrupt handler goes into lwIP at once, on the handler's stack.

#include <cstring>
#include <new>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/net/ip_instance.h"
#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"
#include "platform/net/tcp_closing.h"
#include "platform/net/tcp_input_repair.h"

extern "C" {
#include "lwip/etharp.h"
#include "lwip/ip4.h"
#include "lwip/opt.h"
#include "lwip/pbuf.h"
#include "lwip/tcpip.h"
#include "netif/ethernet.h"
}

namespace net {
namespace {

// Every instance created and not yet deleted or forgotten. ForgetInstances retires each one.
std::vector<IpInstance*> g_instances;  // guarded by the core lock
// Instances taken out of lwIP whose free could not be posted to lwIP's thread (its queue was
// full): freed at the end of the boot, once that thread has run what was posted before.
std::vector<IpInstance*> g_retired;  // guarded by the core lock

// Set by nx_ip_create before the thread starts, because Deliver refuses packets without it.
// nx_ip_delete clears it, so every later call returns NX_PTR_ERROR.
constexpr ULONG kIpId = 0x49504944;  // "IPID"
// These EtherTypes also serve as tags: Deliver stores one in nx_packet_source_port, and Input uses
// it to tell ARP from IP.
constexpr uint16_t kTypeIp = 0x0800;
constexpr uint16_t kTypeArp = 0x0806;

ip4_addr_t Addr(ULONG hostOrder) {
    ip4_addr_t a;
    ip4_addr_set_u32(&a, lwip_htonl(hostOrder));
    return a;
}

uint16_t Be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

void SetEvent(NX_IP* ip, ULONG bits) {
    // The bits wake IpThread out of tx_event_flags_get.
    Wake([ip, bits] { tx_event_flags_set(&ip->nx_ip_events, bits, TX_OR); });
}

void SendFrames(NX_IP* ip);

// lwIP's Ethernet output. The frame is copied out because lwIP keeps its pbuf. ERR_OK is returned
// even when the frame is refused, whether for a size outside 14 to 1514 bytes or for a full queue
// (counted as dropped).
err_t LinkOutput(struct netif* nif, struct pbuf* p) {
    auto* impl = static_cast<IpInstance*>(nif->state);
    if (p->tot_len < 14 || p->tot_len > 1514) {
        return ERR_OK;
    }
    std::vector<uint8_t> frame(p->tot_len);
    pbuf_copy_partial(p, frame.data(), p->tot_len, 0);
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        if (impl->frames.size() >= kMaxQueuedTxFrames) {
            ++impl->ip->nx_ip_counters.packets_dropped;
            return ERR_OK;
        }
        impl->frames.push_back(std::move(frame));
    }
    NX_IP* ip = impl->ip;
    if (kernel::CurrentContext() == kernel::Context::kThread) {
        // The sending thread hands the frame to the driver itself once it lets go of the lock,
        // as a thread sending through the stack's API does.
        Wake([ip] { SendFrames(ip); });
    } else {
        // Outside thread context, the IP thread sends the frame on its next pass.
        SetEvent(ip, kEventTransmit);
    }
    return ERR_OK;
}

// A point-to-point link's output: the IP packet as it is, for the link driver.
err_t PointOutput(struct netif* nif, struct pbuf* p, const ip4_addr_t*) {
    auto* impl = static_cast<IpInstance*>(nif->state);
    // The packet must hold at least a 20-byte IP header and fit the interface MTU. It is always
    // sent by the IP thread.
    if (p->tot_len < 20 || p->tot_len > nif->mtu) {
        return ERR_OK;
    }
    std::vector<uint8_t> packet(p->tot_len);
    pbuf_copy_partial(p, packet.data(), p->tot_len, 0);
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        if (impl->frames.size() >= kMaxQueuedTxFrames) {
            ++impl->ip->nx_ip_counters.packets_dropped;
            return ERR_OK;
        }
        impl->frames.push_back(std::move(packet));
    }
    SetEvent(impl->ip, kEventTransmit);
    return ERR_OK;
}

// Called by netif_add in IpThread, after the driver's initialize call has set the MTU, the MAC
// words and the mapping flag read here.
err_t InitNetif(struct netif* nif) {
    auto* impl = static_cast<IpInstance*>(nif->state);
    NX_IP* ip = impl->ip;
    if (impl->pointToPoint) {
        nif->name[0] = 'p';
        nif->name[1] = 't';
        nif->output = PointOutput;
        nif->linkoutput = nullptr;
        const UINT mtu = ip->nx_ip_driver_mtu;
        // The driver MTU is held within 576 to 1500: 9000 gives 1500, 1200 stays 1200, and 300
        // becomes 576.
        nif->mtu = uint16_t(mtu >= 1500 ? 1500 : (mtu >= 576 ? mtu : 576));
        nif->hwaddr_len = 0;
        nif->flags = 0;
        return ERR_OK;
    }
    nif->name[0] = 'e';
    nif->name[1] = 'n';
    nif->output = etharp_output;
    nif->linkoutput = LinkOutput;
    const UINT mtu = ip->nx_ip_driver_mtu;
    // The driver MTU counts the 14-byte Ethernet header: 1514 or more gives 1500, 1000 gives 986,
    // and anything up to 82 falls back to 576.
    nif->mtu = mtu >= 1514 ? 1500 : (mtu > 14 + 68 ? uint16_t(mtu - 14) : 576);
    nif->hwaddr_len = 6;
    const ULONG msw = ip->nx_ip_arp_physical_address_msw;
    const ULONG lsw = ip->nx_ip_arp_physical_address_lsw;
    const uint8_t mac[6] = {uint8_t(msw >> 8),  uint8_t(msw),      uint8_t(lsw >> 24),
                            uint8_t(lsw >> 16), uint8_t(lsw >> 8), uint8_t(lsw)};
    std::memcpy(nif->hwaddr, mac, 6);
    nif->flags = NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_ETHERNET;
    return ERR_OK;
}

// The command and destination for a frame lwIP emitted; false for a type the link does not
// carry.
bool Classify(const std::vector<uint8_t>& frame, NX_IP_DRIVER* request) {
    // The EtherType is read from bytes 12 and 13. LinkOutput queues only frames of 14 bytes or
    // more, so these bytes exist.
    const uint16_t type = uint16_t(frame[12] << 8 | frame[13]);
    bool broadcast = true;
    for (int i = 0; i < 6; ++i) {
        broadcast = broadcast && frame[i] == 0xFF;
    }
    // The destination MAC goes to the driver in the same two-word layout as the instance's own:
    // bytes 0 and 1 in msw, bytes 2 to 5 in lsw.
    request->nx_ip_driver_physical_address_msw = ULONG(frame[0]) << 8 | frame[1];
    request->nx_ip_driver_physical_address_lsw =
        ULONG(frame[2]) << 24 | ULONG(frame[3]) << 16 | ULONG(frame[4]) << 8 | frame[5];
    if (type == kTypeIp) {
        request->nx_ip_driver_command = broadcast ? NX_LINK_PACKET_BROADCAST : NX_LINK_PACKET_SEND;
    } else if (type == kTypeArp) {
        // An ARP frame sent to broadcast goes as NX_LINK_ARP_SEND. Any other ARP frame goes as a
        // response.
        request->nx_ip_driver_command = broadcast ? NX_LINK_ARP_SEND : NX_LINK_ARP_RESPONSE_SEND;
    } else {
        return false;
    }
    return true;
}

// Hands the queued frames to the link driver in order. One thread at a time drains the queue;
// a frame queued meanwhile by another thread is sent by the one draining.
void SendFrames(NX_IP* ip) {
    // Called both from IpThread and from threads sending through lwIP. The sending flag, changed
    // only under the lock, keeps a second caller from interleaving frames.
    IpInstance* impl = ip->nx_ip_impl;
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        if (impl->sending) {
            return;
        }
        impl->sending = true;
    }
    // Also let go when the thread is ended inside the driver.
    struct Draining {
        IpInstance* impl;
        bool done = false;
        ~Draining() {
            if (!done) {
                std::lock_guard<std::mutex> guard(impl->lock);
                impl->sending = false;
            }
        }
    } draining{impl};
    for (;;) {
        std::vector<uint8_t> frame;
        {
            std::lock_guard<std::mutex> guard(impl->lock);
            if (impl->frames.empty()) {
                impl->sending = false;
                // Tells the guard that the flag has already been cleared under this lock.
                draining.done = true;
                return;
            }
            // Each frame is taken out under the lock and handed over without it, so other threads
            // can queue while the driver runs.
            frame = std::move(impl->frames.front());
            impl->frames.pop_front();
        }
        NX_IP_DRIVER request{};
        NX_PACKET* packet = nullptr;
        // The Ethernet header is stripped, because the driver gets the destination in the request
        // instead. A point-to-point packet has no header to strip.
        const size_t header = impl->pointToPoint ? 0 : 14;
        if (impl->pointToPoint) {
            request.nx_ip_driver_command = NX_LINK_PACKET_SEND;
        }
        // The packet comes from the instance's default pool without waiting. An unknown EtherType,
        // an empty pool or a failed append drops the frame, and the loop moves on to the next one.
        if ((!impl->pointToPoint && !Classify(frame, &request)) ||
            nx_packet_allocate(ip->nx_ip_default_packet_pool, &packet, NX_IP_PACKET, TX_NO_WAIT) !=
                NX_SUCCESS ||
            nx_packet_data_append(packet, frame.data() + header, ULONG(frame.size() - header),
                                  nullptr, TX_NO_WAIT) != NX_SUCCESS) {
            if (packet != nullptr) {
                nx_packet_release(packet);
            }
            ++ip->nx_ip_counters.packets_dropped;
            continue;
        }
        request.nx_ip_driver_ptr = ip;
        request.nx_ip_driver_packet = packet;
        const bool arp =
            !impl->pointToPoint && Be16(frame.data() + 12) == kTypeArp && frame.size() >= 22;
        const uint16_t op = arp ? Be16(frame.data() + 20) : 0;
        ip->nx_ip_link_driver_entry(&request);
        ip->nx_ip_counters.arp_requests_sent += op == 1;
        ip->nx_ip_counters.arp_responses_sent += op == 2;
        // The driver reports its outcome in the request's status, and any failure counts as a
        // drop.
        if (request.nx_ip_driver_status == NX_SUCCESS) {
            ++ip->nx_ip_counters.packets_sent;
        } else {
            ++ip->nx_ip_counters.packets_dropped;
        }
    }
}

// An echo request while ICMP is off.
bool IsUnansweredEcho(const NX_IP* ip, const uint8_t* data, ULONG length) {
    // Protocol byte 9 equal to 1 marks ICMP. The header length is the low nibble times 4, so IHL 5
    // puts the ICMP type at byte 20, where 8 means an echo request. Fewer than 21 bytes cannot
    // hold that type byte.
    if (ip->nx_ip_icmp_enabled || length < 21 || data[9] != 1) {
        return false;
    }
    const ULONG headerLength = ULONG(data[0] & 0x0F) * 4;
    return headerLength < length && data[headerLength] == 8;
}

// One received packet into lwIP (the packet is released).
void Input(NX_IP* ip, NX_PACKET* packet) {
    IpInstance* impl = ip->nx_ip_impl;
    // Deliver tagged the packet. ARP packets bypass both the tap and the echo filter.
    const bool arp = packet->nx_packet_source_port == kTypeArp;
    const ULONG length = packet->nx_packet_length;
    // A chained packet is joined first.
    std::vector<uint8_t> joined;
    const UCHAR* data = packet->nx_packet_prepend_ptr;
    if (packet->nx_packet_next != nullptr) {
        joined.resize(length);
        ULONG copied = 0;
        nx_packet_data_retrieve(packet, joined.data(), &copied);
        // If the copy of a chain comes up short, data stays null and the packet is dropped.
        data = copied == length ? joined.data() : nullptr;
    }
    // A packet the tap claims never reaches lwIP, but it still counts as received.
    if (data != nullptr && !arp && impl->tap != nullptr &&
        impl->tap(ip, data, length, impl->tapContext)) {
        ++ip->nx_ip_counters.packets_received;
        nx_packet_release(packet);
        return;
    }
    struct pbuf* p = nullptr;
    if (data != nullptr && length != 0 && length <= 1500 &&
        !(!arp && IsUnansweredEcho(ip, data, length))) {
        p = pbuf_alloc(PBUF_RAW, uint16_t(length), PBUF_RAM);
        if (p != nullptr) {
            pbuf_take(p, data, uint16_t(length));
        }
    } else if (!arp && length != 0) {
        // Every non-empty IP packet refused here counts in icmp_dropped as well as
        // packets_dropped, not only an echo.
        ++ip->nx_ip_counters.icmp_dropped;
    }
    // The NetX packet is released in every case. From here on, only the pbuf carries the data.
    nx_packet_release(packet);
    if (p == nullptr) {
        ++ip->nx_ip_counters.packets_dropped;
        return;
    }
    ++ip->nx_ip_counters.packets_received;
    if (arp) {
        // The ARP opcode is at bytes 6 and 7 of the ARP payload: 1 is a request and 2 is a
        // response.
        const uint16_t op = length >= 8 ? Be16(static_cast<uint8_t*>(p->payload) + 6) : 0;
        ip->nx_ip_counters.arp_requests_received += op == 1;
        ip->nx_ip_counters.arp_responses_received += op == 2;
    }
    // lwIP input runs under the core lock. etharp_input and ip4_input take ownership of the pbuf.
    CoreLock core;
    if (arp) {
        ++ip->nx_ip_counters.arp_frames_received;
        etharp_input(p, &impl->nif);
    } else {
        // The repair object is built over the pbuf's first segment and lives across ip4_input.
        TcpInputRepair repair(static_cast<const uint8_t*>(p->payload), p->len);
        ip4_input(p, &impl->nif);
    }
}

// Unlinks one packet at a time with interrupts off, because Deliver appends from interrupt
// handlers. Input then runs with interrupts back on.
void ReceiveFrames(NX_IP* ip) {
    IpInstance* impl = ip->nx_ip_impl;
    for (;;) {
        TX_INTERRUPT_SAVE_AREA
        TX_DISABLE
        NX_PACKET* packet = impl->rxHead;
        if (packet != nullptr) {
            impl->rxHead = packet->nx_packet_queue_next;
            if (impl->rxHead == nullptr) {
                impl->rxTail = nullptr;
            }
            --impl->rxCount;
        }
        TX_RESTORE
        if (packet == nullptr) {
            return;
        }
        Input(ip, packet);
    }
}

// Each job runs after the lock is released, so a job may post another one, which this same loop
// then runs.
void RunJobs(NX_IP* ip) {
    IpInstance* impl = ip->nx_ip_impl;
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> guard(impl->lock);
            if (impl->jobs.empty()) {
                return;
            }
            job = std::move(impl->jobs.front());
            impl->jobs.pop_front();
        }
        job();
    }
}

// Polled once per thread pass. lwIP hears only of a change, and a change is noticed only when the
// thread next wakes.
void FollowLink(NX_IP* ip) {
    IpInstance* impl = ip->nx_ip_impl;
    if (ip->nx_ip_driver_link_up == impl->lastLinkUp) {
        return;
    }
    impl->lastLinkUp = ip->nx_ip_driver_link_up;
    CoreLock core;
    if (impl->lastLinkUp) {
        netif_set_link_up(&impl->nif);
    } else {
        netif_set_link_down(&impl->nif);
    }
}

void MoveToListEnd(struct netif* nif) {
    if (netif_list != nif || nif->next == nullptr) {
        return;  // netif_add puts a new interface first
    }
    netif_list = nif->next;
    struct netif* last = netif_list;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = nif;
    nif->next = nullptr;
}

// For commands that carry no packet, such as initialize and enable.
void CallDriver(NX_IP* ip, UINT command) {
    NX_IP_DRIVER request{};
    request.nx_ip_driver_command = command;
    request.nx_ip_driver_ptr = ip;
    ip->nx_ip_link_driver_entry(&request);
}

// The driver is initialized first, because netif_add reads, through InitNetif, the MTU, MAC and
// mapping flag that the driver sets. The interface takes the address given to nx_ip_create and is
// up before the driver is enabled.
void IpThread(ULONG_PTR input) {
    auto* ip = reinterpret_cast<NX_IP*>(input);
    IpInstance* impl = ip->nx_ip_impl;
    CallDriver(ip, NX_LINK_INITIALIZE);
    // A driver that needs no address mapping is treated as a point-to-point link, with no ARP and
    // no Ethernet header.
    impl->pointToPoint = ip->nx_ip_driver_mapping_needed == 0;
    {
        CoreLock core;
        ip4_addr_t address = Addr(ip->nx_ip_address);
        ip4_addr_t mask = Addr(ip->nx_ip_network_mask);
        ip4_addr_t gateway = Addr(ip->nx_ip_gateway_address);
        netif_add(&impl->nif, &address, &mask, &gateway, impl, InitNetif, netif_input);
        if (impl->pointToPoint) {
            // Last in the stack's list: traffic routed by address (not sent from a socket of
            // this instance) prefers the Ethernet-like interfaces.
            MoveToListEnd(&impl->nif);
        }
        netif_set_up(&impl->nif);
    }
    CallDriver(ip, NX_LINK_ENABLE);
    for (;;) {
        FollowLink(ip);
        ULONG wait = TX_WAIT_FOREVER;
        {
            CoreLock core;
            // The wait starts as forever and takes whatever bound WaitingDue gives, computed under
            // the core lock.
            SweepWaiting(ip, PaceNow());
            wait = WaitingDue(ip, PaceNow());
        }
        ULONG events = 0;
        // All bits are taken and cleared together, so one pass handles every delivery, send and
        // job since the previous pass.
        tx_event_flags_get(&ip->nx_ip_events, kEventAll, TX_OR_CLEAR, &events, wait);
        if (events & kEventStop) {
            return;
        }
        // Received packets go first, so frames lwIP queued while answering them go out in the same
        // pass, before the posted jobs run.
        ReceiveFrames(ip);
        SendFrames(ip);
        RunJobs(ip);
    }
}

void Deliver(NX_IP* ip, NX_PACKET* packet, uint16_t type) {
    // Runs from the driver, either in an interrupt handler or in a thread. A packet for a missing
    // or deleted instance is released.
    if (ip == nullptr || ip->nx_ip_id != kIpId || packet == nullptr) {
        if (packet != nullptr) {
            nx_packet_release(packet);
        }
        return;
    }
    IpInstance* impl = ip->nx_ip_impl;
    packet->nx_packet_queue_next = nullptr;
    packet->nx_packet_source_port = type;
    packet->nx_packet_ip = ip;
    // From an interrupt handler the packet goes into lwIP at once (what lwIP answers is sent by
    // the instance's thread), unless earlier ones still wait for the thread.
    if (impl->rxHead == nullptr && impl->nif.state != nullptr && !HoldsCoreLock() &&
        kernel::CurrentContext() == kernel::Context::kIsr) {
        // This direct path needs three things: an empty queue, so order is kept; an interface
        // already set up by netif_add (state set); and no core lock held by the interrupted
        // thread.
        Input(ip, packet);
        return;
    }
    TX_INTERRUPT_SAVE_AREA
    TX_DISABLE
    if (impl->rxCount >= kMaxQueuedFrames) {
        // Once kMaxQueuedFrames packets wait, a new one is counted and released.
        ++ip->nx_ip_counters.packets_dropped;
        TX_RESTORE
        nx_packet_release(packet);
        return;
    }
    if (impl->rxTail != nullptr) {
        impl->rxTail->nx_packet_queue_next = packet;
    } else {
        impl->rxHead = packet;
    }
    impl->rxTail = packet;
    ++impl->rxCount;
    TX_RESTORE
    tx_event_flags_set(&ip->nx_ip_events, kEventReceive, TX_OR);
}

// Posted to lwIP's thread by Retire, so the free runs after the work posted before it.
void FreeInstance(void* impl) {
    delete static_cast<IpInstance*>(impl);
}

// Takes the instance's interface out of lwIP and frees the instance (core lock held). A packet
// the instance sent to itself waits in the interface's loopback queue for a poll posted to lwIP's
// thread, and netif_remove leaves both: the queue goes now, and the instance once that thread has
// run what was posted before (the poll then finds the queue empty).
void Retire(IpInstance* impl) {
    if (impl->nif.state != nullptr) {
        netif_remove(&impl->nif);
        if (impl->nif.loop_first != nullptr) {
            pbuf_free(impl->nif.loop_first);  // every packet queued, chained
            impl->nif.loop_first = nullptr;
            impl->nif.loop_last = nullptr;
        }
    }
    // When lwIP's thread queue is full, the instance waits in g_retired for FreeRetiredInstances.
    if (tcpip_try_callback(FreeInstance, impl) != ERR_OK) {
        g_retired.push_back(impl);
    }
}

}  // namespace

// Only the lwIP interfaces and the instance data go; the NX_IP records themselves are not touched.
void ForgetInstances() {
    for (IpInstance* impl : g_instances) {
        Retire(impl);
    }
    g_instances.clear();
}

void FreeRetiredInstances() {
    WaitForStackThread();  // the frees posted to it too
    std::vector<IpInstance*> retired;
    {
        CoreLock core;
        // The list is taken under the lock, and the instances are freed outside it.
        retired.swap(g_retired);
    }
    for (IpInstance* impl : retired) {
        delete impl;
    }
}

// The job runs later on the instance's thread, in RunJobs. false means kMaxQueuedJobs jobs are
// already waiting and this job was not kept.
bool PostToIpThread(NX_IP* ip, std::function<void()> fn) {
    IpInstance* impl = ip->nx_ip_impl;
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        if (impl->jobs.size() >= kMaxQueuedJobs) {
            return false;
        }
        impl->jobs.push_back(std::move(fn));
    }
    SetEvent(ip, kEventJobs);
    return true;
}

}  // namespace net

using net::IpInstance;

UINT nx_system_initialize() {
    // nx_ip_create also calls StartStack.
    net::StartStack();
    return NX_SUCCESS;
}

// memory becomes the thread's stack, and priority serves as both the priority and the preemption
// threshold. The instance is listed before the event group exists, and every failure after that
// takes it out of the list before freeing it.
UINT nx_ip_create(NX_IP* ip, const CHAR* name, ULONG ip_address, ULONG network_mask,
                  NX_PACKET_POOL* default_pool, NX_IP_DRIVER_ENTRY driver, VOID* memory,
                  ULONG memory_size, UINT priority) {
    if (ip == nullptr || default_pool == nullptr || driver == nullptr || memory == nullptr) {
        return NX_PTR_ERROR;
    }
    net::StartStack();
    auto* impl = new (std::nothrow) IpInstance;
    if (impl == nullptr) {
        return NX_NOT_SUCCESSFUL;
    }
    *ip = NX_IP{};
    ip->nx_ip_name = name;
    ip->nx_ip_address = ip_address;
    ip->nx_ip_network_mask = network_mask;
    ip->nx_ip_default_packet_pool = default_pool;
    ip->nx_ip_link_driver_entry = driver;
    ip->nx_ip_impl = impl;
    impl->ip = ip;
    {
        net::CoreLock core;
        net::g_instances.push_back(impl);
    }
    if (tx_event_flags_create(&ip->nx_ip_events, const_cast<CHAR*>("NetX IP events")) !=
        TX_SUCCESS) {
        // Refused (a boot being torn down): the end of the boot must not find it listed.
        net::CoreLock core;
        std::erase(net::g_instances, impl);
        delete impl;
        return NX_NOT_SUCCESSFUL;
    }
    // Set before the thread starts, because the driver may deliver packets as soon as the thread
    // initializes it, and Deliver checks this marker.
    ip->nx_ip_id = net::kIpId;
    const UINT status = tx_thread_create(&ip->nx_ip_thread, const_cast<CHAR*>(name), net::IpThread,
                                         reinterpret_cast<ULONG_PTR>(ip), memory, memory_size,
                                         priority, priority, TX_NO_TIME_SLICE, TX_AUTO_START);
    if (status != TX_SUCCESS) {
        ip->nx_ip_id = 0;
        tx_event_flags_delete(&ip->nx_ip_events);
        net::CoreLock core;
        std::erase(net::g_instances, impl);
        delete impl;
        return status;
    }
    return NX_SUCCESS;
}

// The thread is stopped first, so it no longer touches the instance. The receive queue head is
// read before Retire, which may free the instance, and its packets are released afterwards.
UINT nx_ip_delete(NX_IP* ip) {
    if (ip == nullptr || ip->nx_ip_id != net::kIpId) {
        return NX_PTR_ERROR;
    }
    IpInstance* impl = ip->nx_ip_impl;
    tx_thread_terminate(&ip->nx_ip_thread);
    tx_thread_delete(&ip->nx_ip_thread);
    ip->nx_ip_id = 0;
    NX_PACKET* received = impl->rxHead;
    {
        net::CoreLock core;
        std::erase(net::g_instances, impl);
        net::Retire(impl);
    }
    ip->nx_ip_impl = nullptr;
    while (received != nullptr) {
        NX_PACKET* p = received;
        received = p->nx_packet_queue_next;
        nx_packet_release(p);
    }
    tx_event_flags_delete(&ip->nx_ip_events);
    return NX_SUCCESS;
}

UINT nx_ip_gateway_address_set(NX_IP* ip, ULONG address) {
    if (ip == nullptr || ip->nx_ip_id != net::kIpId) {
        return NX_PTR_ERROR;
    }
    net::CoreLock core;
    // The cached field and lwIP's interface change together under the core lock.
    ip->nx_ip_gateway_address = address;
    ip4_addr_t gw = net::Addr(address);
    netif_set_gw(&ip->nx_ip_impl->nif, &gw);
    return NX_SUCCESS;
}

UINT nx_ip_address_set(NX_IP* ip, ULONG address, ULONG network_mask) {
    if (ip == nullptr || ip->nx_ip_id != net::kIpId) {
        return NX_PTR_ERROR;
    }
    net::CoreLock core;
    // The cached fields are what nx_ip_address_get and nx_ip_status_check read. The mask goes to
    // lwIP before the address.
    ip->nx_ip_address = address;
    ip->nx_ip_network_mask = network_mask;
    ip4_addr_t a = net::Addr(address);
    ip4_addr_t m = net::Addr(network_mask);
    netif_set_netmask(&ip->nx_ip_impl->nif, &m);
    netif_set_ipaddr(&ip->nx_ip_impl->nif, &a);
    return NX_SUCCESS;
}

UINT nx_ip_address_get(NX_IP* ip, ULONG* address, ULONG* network_mask) {
    if (ip == nullptr || ip->nx_ip_id != net::kIpId || address == nullptr ||
        network_mask == nullptr) {
        return NX_PTR_ERROR;
    }
    *address = ip->nx_ip_address;
    *network_mask = ip->nx_ip_network_mask;
    return NX_SUCCESS;
}

// Polls once per tick, and NX_IP_INITIALIZE_DONE is always present. *actual_status holds only the
// needed bits found. For example, needing NX_IP_ADDRESS_RESOLVED with a wait of 500 returns
// NX_NOT_SUCCESSFUL once 500 ticks pass without an address.
UINT nx_ip_status_check(NX_IP* ip, ULONG needed_status, ULONG* actual_status, ULONG wait_option) {
    if (ip == nullptr || ip->nx_ip_id != net::kIpId || actual_status == nullptr) {
        return NX_PTR_ERROR;
    }
    const ULONG start = tx_time_get();
    for (;;) {
        ULONG status = NX_IP_INITIALIZE_DONE;
        status |= ip->nx_ip_address != 0 ? NX_IP_ADDRESS_RESOLVED : 0;
        status |= ip->nx_ip_driver_link_up ? NX_IP_LINK_ENABLED : 0;
        status |= ip->nx_ip_arp_enabled ? NX_IP_ARP_ENABLED : 0;
        status |= ip->nx_ip_udp_enabled ? NX_IP_UDP_ENABLED : 0;
        status |= ip->nx_ip_tcp_enabled ? NX_IP_TCP_ENABLED : 0;
        *actual_status = status & needed_status;
        if (*actual_status == needed_status) {
            return NX_SUCCESS;
        }
        const ULONG waited = tx_time_get() - start;
        if (wait_option != TX_WAIT_FOREVER && waited >= wait_option) {
            return NX_NOT_SUCCESSFUL;
        }
        if (tx_thread_sleep(1) == TX_WAIT_ABORTED) {
            return NX_WAIT_ABORTED;
        }
    }
}

UINT nx_arp_enable(NX_IP* ip, VOID* cache_memory, ULONG) {
    if (ip == nullptr || ip->nx_ip_id != net::kIpId || cache_memory == nullptr) {
        return NX_PTR_ERROR;
    }
    if (ip->nx_ip_arp_enabled) {
        return NX_ALREADY_ENABLED;
    }
    // Only this flag changes: InitNetif gives every Ethernet interface lwIP's ARP regardless of
    // it.
    ip->nx_ip_arp_enabled = 1;
    return NX_SUCCESS;
}

namespace {
// A pointer to member lets one check serve ICMP, UDP and TCP. The ICMP flag is read by
// IsUnansweredEcho, and the UDP flag is required by nx_dhcp_create.
UINT EnableFlag(NX_IP* ip, UINT NX_IP::*flag) {
    if (ip == nullptr || ip->nx_ip_id != net::kIpId) {
        return NX_PTR_ERROR;
    }
    if (ip->*flag) {
        return NX_ALREADY_ENABLED;
    }
    ip->*flag = 1;
    return NX_SUCCESS;
}
}  // namespace

UINT nx_icmp_enable(NX_IP* ip) {
    return EnableFlag(ip, &NX_IP::nx_ip_icmp_enabled);
}
UINT nx_udp_enable(NX_IP* ip) {
    return EnableFlag(ip, &NX_IP::nx_ip_udp_enabled);
}
UINT nx_tcp_enable(NX_IP* ip) {
    return EnableFlag(ip, &NX_IP::nx_ip_tcp_enabled);
}

VOID _nx_ip_driver_deferred_receive(NX_IP* ip, NX_PACKET* packet) {
    // Drivers hand received packets here. The tag decides whether Input passes them to lwIP's IP
    // or ARP input.
    net::Deliver(ip, packet, net::kTypeIp);
}

VOID _nx_arp_packet_deferred_receive(NX_IP* ip, NX_PACKET* packet) {
    net::Deliver(ip, packet, net::kTypeArp);
}

VOID _nx_rarp_packet_deferred_receive(NX_IP*, NX_PACKET* packet) {
    // RARP is not processed; the packet is only released.
    if (packet != nullptr) {
        nx_packet_release(packet);
    }
}

UINT nx_arp_info_get(NX_IP* ip, ULONG* requests_sent, ULONG* requests_received,
                     ULONG* responses_sent, ULONG* responses_received, ULONG* dynamic_entries,
                     ULONG* static_entries, ULONG* aged_entries, ULONG* invalid_messages) {
    if (ip == nullptr || ip->nx_ip_id != net::kIpId) {
        return NX_PTR_ERROR;
    }
    const NX_IP_COUNTERS& c = ip->nx_ip_counters;
    // Dynamic entries are counted from lwIP's ARP table under the core lock, keeping only those on
    // this instance's interface.
    ULONG entries = 0;
    {
        net::CoreLock core;
        for (size_t i = 0; i < ARP_TABLE_SIZE; ++i) {
            ip4_addr_t* address = nullptr;
            struct netif* nif = nullptr;
            struct eth_addr* eth = nullptr;
            entries += etharp_get_entry(i, &address, &nif, &eth) && nif == &ip->nx_ip_impl->nif;
        }
    }
    // Null outputs are skipped. Static, aged and invalid counts are always 0.
    if (requests_sent)
        *requests_sent = c.arp_requests_sent;
    if (requests_received)
        *requests_received = c.arp_requests_received;
    if (responses_sent)
        *responses_sent = c.arp_responses_sent;
    if (responses_received)
        *responses_received = c.arp_responses_received;
    if (dynamic_entries)
        *dynamic_entries = entries;
    if (static_entries)
        *static_entries = 0;
    if (aged_entries)
        *aged_entries = 0;
    if (invalid_messages)
        *invalid_messages = 0;
    return NX_SUCCESS;
}

UINT nx_arp_entry_get(NX_IP* ip, UINT index, ULONG* ip_address, ULONG* msw, ULONG* lsw) {
    if (ip == nullptr || ip->nx_ip_id != net::kIpId || ip_address == nullptr || msw == nullptr ||
        lsw == nullptr) {
        return NX_PTR_ERROR;
    }
    net::CoreLock core;
    // index counts only this instance's entries. For example, with slots 1 and 4 on this interface
    // and slot 2 on another, index 1 returns slot 4.
    UINT seen = 0;
    for (size_t i = 0; i < ARP_TABLE_SIZE; ++i) {
        ip4_addr_t* address = nullptr;
        struct netif* nif = nullptr;
        struct eth_addr* eth = nullptr;
        if (!etharp_get_entry(i, &address, &nif, &eth) || nif != &ip->nx_ip_impl->nif) {
            continue;
        }
        if (seen++ == index) {
            *ip_address = lwip_ntohl(ip4_addr_get_u32(address));
            // The hardware address is packed in the same two-word layout the driver uses: bytes 0
            // and 1 in msw, bytes 2 to 5 in lsw.
            const uint8_t* a = eth->addr;
            *msw = ULONG(a[0]) << 8 | a[1];
            *lsw = ULONG(a[2]) << 24 | ULONG(a[3]) << 16 | ULONG(a[4]) << 8 | a[5];
            return NX_SUCCESS;
        }
    }
    return NX_ENTRY_NOT_FOUND;
}
