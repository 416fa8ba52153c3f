#pragma once
// The Ethernet link of the NTCIP interfaces "ethernet_udp" and "ethernet_tcp": the server
// channels hand it payload bytes, which go through its byte queue and its message assembly
// (EthernetAssembly, the 2000-octet cap); each whole SNMP message goes to the interface's agent
// and the agent's response back through the channel, to the peer the bytes came from.
//
// A channel hands over its bytes with Feed, one datagram (UDP) or one connection's message
// (TCP) at a time, and takes them through the assembly itself: the answer path of the bytes in
// the queue is always that of the feed in progress, so no manager receives another's answer. A
// datagram carries whole messages: a message left partial at its end is abandoned, the rest of
// a datagram behind a message abandoned as too long is its content and skipped, and a datagram
// that is empty, holds no message or ends in part of one counts in snmpInPkts and
// snmpInASNParseErrs, as the agent counts a message it cannot decode. Bytes handed
// over one by one (ByteReceive) wake the link's receive thread, which takes them the same way;
// it also marks the link idle and, after 500 s without a byte, discards a partial message. The
// receive lock keeps the queue to one taker at a time.
//
// The byte queue's count is changed by the feeding thread and the taking thread; both change
// it with external interrupts masked.

#include <cstddef>
#include <cstdint>

#include "comm/ethernet/ethernet_assembly.h"
#include "comm/links/link_callbacks.h"
#include "comm/tcp/frame_sink.h"
#include "ntcip/snmp_agent.h"
#include "platform/kernel/tx_api.h"

class EthernetLink {
public:
    static constexpr uint32_t kTag = 0x50505020;
    static constexpr uint16_t kQueueSize = 2050;
    static constexpr UINT kQueueFull = 177;
    static constexpr UINT kPriority = 2;
    static constexpr ULONG kStackSize = 5120;
    static constexpr ULONG kIdleWaitTicks = 25;
    static constexpr uint32_t kIdleWaitLimit = 2000;  // 500 s without a byte
    static constexpr uint32_t kActivityEvery = 50;    // every 51st byte marks panel activity
    // One response at a time: the agent's transmit buffer.
    static constexpr size_t kTransmitSize = kSnmpMessageBufferSize;

    EthernetLink() = default;
    ~EthernetLink();
    EthernetLink(const EthernetLink&) = delete;
    EthernetLink& operator=(const EthernetLink&) = delete;

    // Ties the link to the agent created over it (before the agent is created: its driver
    // finds the link by the agent).
    void Attach(snmp_agent* agent);
    // ethernet_create: the kernel objects and the receive thread; always 0 (a failed creation
    // prints its line and the rest goes on).
    int Create(const char* name, UINT priority);
    bool Created() const { return tag_ == kTag; }

    // One payload byte into the queue: 0, or kQueueFull when it was dropped.
    UINT ByteReceive(uint8_t byte);
    // Bytes of one datagram or message and their answer path; returns once they have been
    // through the assembly and every whole message was answered (at once when the link was not
    // created).
    void Feed(const uint8_t* data, size_t length, FrameSink* sink, uint32_t peerAddress,
              uint16_t peerPort, bool wholeMessages);

    // Every byte accepted into the queue, and the bytes of failed frame sends offered byte-wise.
    uint32_t BytesReceived() const { return bytesReceived_; }
    uint32_t BytesSentBytewise() const { return bytesSentBytewise_; }
    uint8_t Phase() const { return assembly_.Phase(); }
    size_t MessageLength() const { return assembly_.Length(); }
    uint32_t IdleWaits() const { return idleWaits_; }

    // The port counters: messages delivered to the agent, responses handed to the channel,
    // bytes refused by a full queue; bytes outside messages are skipped, never counted.
    LinkCounters counters{};
    // The byte-output and byte-input callbacks of the port (empty operations on Ethernet).
    LinkCallbacks callbacks = kNoneCallbacks;
    uint32_t commTimeout = 0;

    // snmp_ethernet_net_drv: the net driver of agents over Ethernet.
    static int NetDriver(snmp_agent* agent, uint32_t layer, uint32_t operation, uint8_t* buffer,
                         uint32_t* length);
    // Forgets the ring of links (a new boot: the kernel objects have gone; each link is
    // attached anew).
    static void ResetAll();

private:
    static EthernetLink* Of(const snmp_agent* agent);
    static void ReceiveEntry(ULONG_PTR input);
    void ReceiveLoop();
    // Into the queue as far as it has room (the rest dropped and counted): the bytes taken.
    // Wake tells the receive thread.
    size_t Enqueue(const uint8_t* data, size_t length);
    void Wake();
    // Everything queued into taken_ (with the receive lock): how many.
    size_t Take();
    // One byte through the assembly, marking activity.
    EthernetAssembly::Result Handle(uint8_t byte);
    uint16_t Queued() const;
    void IdleWait();
    // Takes every queued byte through the assembly, delivering each whole message.
    void Drain();
    void Deliver();
    int Send(const uint8_t* buffer, uint32_t length);
    void SendFrame();

    snmp_agent* agent_ = nullptr;
    const char* name_ = nullptr;
    uint32_t tag_ = 0;
    uint32_t bytesReceived_ = 0;
    uint32_t bytesSentBytewise_ = 0;
    TX_EVENT_FLAGS_GROUP events_{};
    TX_MUTEX protect_{};
    TX_MUTEX feed_{};
    TX_SEMAPHORE bytes_{};
    TX_MUTEX receiveLock_{};  // one taker of the queue at a time
    TX_THREAD receive_{};
    uint32_t ledBit_ = 0;
    // The byte queue; count_ changes only with interrupts masked.
    uint8_t queue_[kQueueSize] = {};
    uint8_t taken_[kQueueSize] = {};
    uint16_t write_ = 0;
    uint16_t read_ = 0;
    uint16_t count_ = 0;
    uint32_t idleWaits_ = 0;
    uint32_t abandoned_ = 0;  // messages the assembly abandoned
    bool skipRest_ = false;   // the rest of the feed in progress follows an abandoned message
    EthernetAssembly assembly_;
    // The answer path of the feed in progress.
    FrameSink* sink_ = nullptr;
    uint32_t peerAddress_ = 0;
    uint16_t peerPort_ = 0;
    uint8_t transmit_[kTransmitSize] = {};
    uint16_t transmitLength_ = 0;
    EthernetLink* next_ = nullptr;
    EthernetLink* previous_ = nullptr;
    alignas(16) uint8_t stack_[kStackSize] = {};
};
