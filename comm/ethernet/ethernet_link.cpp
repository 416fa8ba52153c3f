/*
 * Bytes from an Ethernet transport reach each SNMP agent through its link, and its replies leave
 * the same way. Feed, or ByteReceive with the receive thread, puts bytes in a ring queue, and
 * Drain passes them one at a time to the assembly, which hands each whole message to the agent.
 * While Feed drains, sink_ and the peer fields are set, so a reply made during delivery goes back
 * through that sink. Outside Feed, or when the sink refuses, SendFrame writes the reply byte by
 * byte through callbacks.putChar. Links form a circular doubly linked ring that NetDriver searches
 * by agent.
 */
#include "comm/ethernet/ethernet_link.h"

#include <cstring>

#include "comm/drivers/interrupts_masked.h"
#include "comm/links/comm_led.h"
#include "comm/links/panel_activity.h"
#include "runtime/debug_print.h"
#include "runtime/mutex_wait.h"
#include "store/db_services.h"

namespace {

// The ring of all Ethernet links (for the driver's look-up by agent).
EthernetLink* g_head = nullptr;
// Of walks exactly g_count links from g_head, so this count, not a null next_, ends every walk of
// the ring.
uint32_t g_count = 0;
// Shared by all links: every 51st byte marks panel activity.
uint32_t g_activity = 0;

}  // namespace

// Forgets the ring without unlinking any link; links still pointing at one another are no longer
// found by Of.
void EthernetLink::ResetAll() {
    g_head = nullptr;
    g_count = 0;
    g_activity = 0;
}

EthernetLink::~EthernetLink() {
    // A link never attached, or attached to an agent another link already holds, is not in the
    // ring and has nothing to unlink.
    if (Of(agent_) != this) {
        return;
    }
    InterruptsMasked masked;
    // The last link points to itself, so unlinking it would leave g_head dangling; the ring is
    // emptied instead.
    if (--g_count == 0) {
        g_head = nullptr;
        return;
    }
    previous_->next_ = next_;
    next_->previous_ = previous_;
    if (g_head == this) {
        g_head = next_;
    }
}

EthernetLink* EthernetLink::Of(const snmp_agent* agent) {
    EthernetLink* link = g_head;
    // Returns the first link in attach order whose agent matches; a null agent matches a link not
    // yet attached.
    for (uint32_t i = 0; i < g_count; ++i, link = link->next_) {
        if (link->agent_ == agent) {
            return link;
        }
    }
    return nullptr;
}

void EthernetLink::Attach(snmp_agent* agent) {
    // Reattaching the same agent keeps the link's counters and its tag_; any other attach starts
    // it over.
    if (agent_ == agent && Of(agent) == this) {
        return;
    }
    // A link attached anew (a new boot) is created anew.
    tag_ = 0;
    counters = {};
    bytesReceived_ = bytesSentBytewise_ = 0;
    agent_ = agent;
    InterruptsMasked masked;
    // New links go in before g_head, which is the ring's tail, so Of finds links in the order they
    // were attached.
    if (g_head == nullptr) {
        g_head = this;
        next_ = previous_ = this;
    } else {
        next_ = g_head;
        previous_ = g_head->previous_;
        g_head->previous_->next_ = this;
        g_head->previous_ = this;
    }
    ++g_count;
}

int EthernetLink::Create(const char* name, UINT priority) {
    // Create runs once per attach, since Attach clears tag_ and only the end of Create sets it.
    if (Created()) {
        return 0;
    }
    name_ = name;
    counters = {};
    bytesReceived_ = bytesSentBytewise_ = 0;
    write_ = read_ = count_ = 0;
    idleWaits_ = 0;
    assembly_.Clear();
    UINT status = tx_event_flags_create(&events_, const_cast<CHAR*>("ETHERNET IP EVENTS"));
    if (status != TX_SUCCESS) {
        DebugPrint("ethernet_create: tx_event_flags_create failed %02x\n", status);
    }
    status = tx_mutex_create(&protect_, const_cast<CHAR*>("ETHERNET PROTECT MUTEX"), TX_INHERIT);
    if (status != TX_SUCCESS) {
        DebugPrint("ethernet_create: tx_mutex_create ETHERNET PROTECT MUTEX failed  %02x\n",
                   status);
    }
    tx_mutex_create(&feed_, const_cast<CHAR*>("ETHERNET FEED MUTEX"), TX_INHERIT);
    tx_mutex_create(&receiveLock_, const_cast<CHAR*>("ETHERNET RECEIVE MUTEX"), TX_INHERIT);
    ledBit_ = CommLED_RegisterAgent();
    status = tx_semaphore_create(&bytes_, const_cast<CHAR*>("ETHERNET SERIAL BUFFER SEMAPHORE"), 0);
    if (status != TX_SUCCESS) {
        DebugPrint(
            "ethernet_create: tx_semaphore_create ETHERNET SERIAL BUFFER SEMAPHORE failed "
            "%02x\n",
            status);
    }
    // The stack is filled before the thread starts, so the fill is never written over live frames.
    std::memset(stack_, 0xEF, sizeof stack_);
    status = tx_thread_create(&receive_, const_cast<CHAR*>("ETHERNET RECEIVE THREAD"),
                              &ReceiveEntry, reinterpret_cast<ULONG_PTR>(this), stack_,
                              sizeof stack_, priority, priority, TX_NO_TIME_SLICE, TX_AUTO_START);
    if (status != TX_SUCCESS) {
        DebugPrint("ethernet_create: nx_ethernet_rx_thread failed %02x\n", status);
    }
    // tag_ is set only after every object exists, under the mask, so a Created() check never sees
    // half a link. Create returns 0 even when a create above fails.
    InterruptsMasked masked;
    tag_ = kTag;
    return 0;
}

size_t EthernetLink::Enqueue(const uint8_t* data, size_t length) {
    InterruptsMasked masked;
    size_t taken = 0;
    // Takes what fits and counts the rest as dropped. With room for 2 bytes and a length of 5, it
    // returns 2 and bytesDropped grows by 3.
    for (; taken < length && count_ < kQueueSize; ++taken) {
        queue_[write_] = data[taken];
        write_ = uint16_t((write_ + 1) % kQueueSize);
        ++count_;
    }
    bytesReceived_ += uint32_t(taken);
    counters.bytesDropped += uint32_t(length - taken);
    return taken;
}

void EthernetLink::Wake() {
    const UINT status = tx_semaphore_put(&bytes_);
    if (status != TX_SUCCESS) {
        DebugPrintLevel1("---ethernet_byte_receive tx_sem put failed %02x\n", status);
    }
}

UINT EthernetLink::ByteReceive(uint8_t byte) {
    // A single byte is either queued and the receive thread woken, or refused with kQueueFull and
    // no wake.
    if (Enqueue(&byte, 1) == 0) {
        DebugPrint("_nx_ethernet_byte_receive: error buffer full\n");
        return kQueueFull;
    }
    Wake();
    return 0;
}

void EthernetLink::Feed(const uint8_t* data, size_t length, FrameSink* sink, uint32_t peerAddress,
                        uint16_t peerPort, bool wholeMessages) {
    // feed_ keeps feeders to one at a time, so sink_ and the peer fields stay those of the
    // datagram being drained.
    if (!Created() || MutexWaitThroughAborts(&feed_) != TX_SUCCESS) {
        return;
    }
    if (length == 0) {
        if (wholeMessages) {
            db_count_snmp_undecodable();  // an empty datagram
        }
        tx_mutex_put(&feed_);
        return;
    }
    // The counts before the drain let the check below tell whether this datagram delivered or
    // abandoned a message.
    const uint32_t delivered = counters.framesReceived;
    const uint32_t abandoned = abandoned_;
    sink_ = sink;
    peerAddress_ = peerAddress;
    peerPort_ = peerPort;
    if (Enqueue(data, length) != length) {
        DebugPrint("_nx_ethernet_byte_receive: error buffer full\n");
    }
    // The feeding thread takes the queue itself (a hand-over to the receive thread a datagram
    // would cost a fifth of the GET throughput); the receive lock keeps it to one taker at a
    // time, so every byte goes through the one assembly in order.
    if (MutexWaitThroughAborts(&receiveLock_) == TX_SUCCESS) {
        Drain();
        // Cleared after each drain so an abandoned message's skip ends with its datagram.
        skipRest_ = false;
        if (wholeMessages) {
            // A datagram that held no message, or ends in part of one, held one that cannot be
            // decoded (unless it was abandoned, and counted, already).
            if (abandoned_ == abandoned &&
                (counters.framesReceived == delivered || assembly_.Phase() != 0)) {
                db_count_snmp_undecodable();
            }
            // With whole messages, a message left unfinished by one datagram is not completed by
            // the next one's bytes.
            assembly_.Clear();
        }
        tx_mutex_put(&receiveLock_);
    }
    // Cleared so replies made later by the receive thread go out byte by byte.
    sink_ = nullptr;
    tx_mutex_put(&feed_);
}

void EthernetLink::ReceiveEntry(ULONG_PTR input) {
    reinterpret_cast<EthernetLink*>(input)->ReceiveLoop();
}

void EthernetLink::ReceiveLoop() {
    for (;;) {
        // After kIdleWaitTicks with no put, status is TX_NO_INSTANCE. Puts that outlast a drain
        // find the queue empty, and their Drain does nothing.
        const UINT status = tx_semaphore_get(&bytes_, kIdleWaitTicks);
        if (MutexWaitThroughAborts(&receiveLock_) != TX_SUCCESS) {
            continue;
        }
        if (status == TX_NO_INSTANCE && Queued() == 0) {
            IdleWait();
        } else {
            Drain();
        }
        tx_mutex_put(&receiveLock_);
    }
}

uint16_t EthernetLink::Queued() const {
    InterruptsMasked masked;
    return count_;
}

void EthernetLink::IdleWait() {
    CommLED_Indicate(ledBit_, 0);
    // Only kIdleWaitLimit timeouts in a row, with no byte handled between them, drop a partial
    // message; Handle resets the count.
    if (++idleWaits_ >= kIdleWaitLimit) {
        DebugPrintLevel1("nx_ethernet_time_out\n");
        idleWaits_ = 0;
        assembly_.Clear();
    }
}

void EthernetLink::Drain() {
    // Loops until Take finds the queue empty, so bytes queued during delivery are also handled in
    // this drain.
    for (size_t taken = Take(); taken != 0; taken = Take()) {
        for (size_t i = 0; i < taken; ++i) {
            // Skipped bytes are still taken off the queue; they are just never handed to the
            // assembly.
            if (skipRest_) {
                continue;
            }
            const EthernetAssembly::Result result = Handle(taken_[i]);
            if (result == EthernetAssembly::kOutside) {
                assembly_.Clear();
            } else if (result == EthernetAssembly::kAbandoned) {
                // A message the link cannot take counts as one the agent could not decode.
                ++abandoned_;
                db_count_snmp_undecodable();
                // What follows in the feed is its content: no SEQUENCE in it is a message.
                skipRest_ = sink_ != nullptr;
            } else if (result == EthernetAssembly::kComplete) {
                // Counted before Deliver, so a message dropped for having no agent or buffer still
                // counts as received.
                ++counters.framesReceived;
                Deliver();
                assembly_.Clear();
            }
        }
    }
}

size_t EthernetLink::Take() {
    InterruptsMasked masked;
    // Takes the whole queue at once and leaves count_ at 0, while interrupts are masked so no
    // Enqueue lands in between.
    const size_t taken = count_;
    for (size_t i = 0; i < taken; ++i) {
        taken_[i] = queue_[read_];
        read_ = uint16_t((read_ + 1) % kQueueSize);
    }
    count_ = 0;
    return taken;
}

EthernetAssembly::Result EthernetLink::Handle(uint8_t byte) {
    CommLED_Indicate(ledBit_, 1);
    // g_activity runs from 0 to kActivityEvery, so one mark falls on every kActivityEvery+1 bytes
    // handled, summed over all links.
    if (g_activity == kActivityEvery) {
        MarkPanelActivity();
        g_activity = 0;
    } else {
        ++g_activity;
    }
    idleWaits_ = 0;
    return assembly_.Push(byte);
}

void EthernetLink::Deliver() {
    if (agent_ == nullptr || agent_->receive_buffer == nullptr) {
        return;
    }
    size_t length = assembly_.Length();
    // A longer message is cut to the agent's buffer size, not refused.
    if (length > kSnmpMessageBufferSize) {
        DebugPrint("SNMP PACKET TOO LONG: %d\n", int(length));
        length = kSnmpMessageBufferSize;
    }
    agent_->source_port = peerPort_;
    // The peer address's highest octet comes first; 0x0A000001 gives 10, 0, 0, 1.
    for (int i = 0; i < 4; ++i) {
        agent_->source_address[i] = uint8_t(peerAddress_ >> (24 - 8 * i));
    }
    std::memcpy(agent_->receive_buffer, assembly_.Message(), length);
    SnmpMessageReceive(agent_, agent_->receive_buffer, uint32_t(length));
}

int EthernetLink::NetDriver(snmp_agent* agent, uint32_t, uint32_t operation, uint8_t* buffer,
                            uint32_t* length) {
    EthernetLink* link = Of(agent);
    switch (operation) {
        case kSnmpNetCreate: {
            const int result = link != nullptr ? link->Create("SNMP OVER ethernet", kPriority) : 1;
            if (result != 0) {
                DebugPrint("snmp_ethernet_net_drv ethernet create for SNMP failed\n");
            }
            return result;
        }
        case kSnmpNetSend:
            if (link == nullptr || length == nullptr) {
                return 1;
            }
            {
                const int result = link->Send(buffer, *length);
                // Counted whether the send succeeded or not.
                db_count_snmp_out_pkts();
                return result;
            }
        default:
            return 0;  // the receive thread drives the agent
    }
}

int EthernetLink::Send(const uint8_t* buffer, uint32_t length) {
    if (length > kTransmitSize) {
        // Refused rather than copied past the transmit buffer.
        DebugPrint("failed to transmit packet on ethernet\n");
        return 1;
    }
    // Outside a thread (a posted function) no thread runs meanwhile, and nothing may wait.
    const bool inThread = tx_thread_identify() != nullptr;
    // protect_ guards the single transmit_ buffer between threads. A posted function skips it,
    // since no thread runs meanwhile to share the buffer.
    if (inThread && tx_mutex_get(&protect_, TX_WAIT_FOREVER) != TX_SUCCESS) {
        return 1;
    }
    std::memcpy(transmit_, buffer, length);
    transmitLength_ = uint16_t(length);
    SendFrame();
    if (inThread) {
        tx_mutex_put(&protect_);
    }
    return 0;
}

void EthernetLink::SendFrame() {
    // Counted before the attempt, so byte-wise fallbacks count as sent frames too.
    ++counters.framesSent;
    if (sink_ != nullptr && sink_->SendFrame(transmit_, transmitLength_, peerAddress_, peerPort_)) {
        return;
    }
    DebugPrint("failed to transmit packet on ethernet\n");
    // The fallback sends each byte of transmit_ through putChar, also when no sink was set at all.
    for (uint16_t i = 0; i < transmitLength_; ++i) {
        callbacks.putChar(transmit_[i]);
        ++bytesSentBytewise_;
    }
}
