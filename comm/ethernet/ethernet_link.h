#pragma once
// The Ethernet link of the NTCIP interfaces "ethernet_udp" and "ethernet_tcp": the server
// channels hand it payload bytes, its receive thread cuts whole SNMP messages out of them
// (EthernetAssembly), hands each to the interface's agent and sends the agent's response back
// through the channel, to the peer the bytes came from.
//
// A channel hands over its bytes with Feed, one datagram (UDP) or one connection's message
// (TCP) at a time, and Feed returns once the receive thread has handled every byte of it:
// the answer path of the bytes in the queue is always that of the feed in progress, so no
// manager receives another's answer. A datagram carries whole messages: a message left partial
// at its end is abandoned.
//
// The byte queue's count is changed by the feeding thread and the receive thread; both change
// it with external interrupts masked.

#include <cstddef>
#include <cstdint>

#include "comm/ethernet/ethernet_assembly.h"
#include "comm/links/link_callbacks.h"
#include "ntcip/snmp_agent.h"
#include "platform/kernel/tx_api.h"

// Where a response goes: the server channel the request came in on.
class EthernetFrameSink {
public:
    // The frame to the peer the request came from (UDP) or on the connection (TCP). True
    // when sent.
    virtual bool SendFrame(const uint8_t* frame, size_t length, uint32_t peerAddress,
                           uint16_t peerPort) = 0;

protected:
    ~EthernetFrameSink() = default;
};

struct EthernetLinkCounters {
    uint32_t bytesReceived = 0;  // accepted into the byte queue
    uint32_t bytesSentBytewise = 0;
    uint32_t bytesDropped = 0;  // refused by a full queue
    uint32_t bytesInvalid = 0;  // never counted on Ethernet
    uint32_t framesSent = 0;
    uint32_t framesReceived = 0;  // messages delivered to the agent
};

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
    // Bytes of one datagram or message and their answer path; returns once the receive thread
    // has handled them (at once when the link was not created).
    void Feed(const uint8_t* data, size_t length, EthernetFrameSink* sink, uint32_t peerAddress,
              uint16_t peerPort, bool wholeMessages);

    EthernetLinkCounters Counters() const { return counters_; }
    LinkCounters PortCounters() const {
        return {counters_.framesReceived, counters_.framesSent, counters_.bytesDropped,
                counters_.bytesInvalid};
    }
    uint8_t Phase() const { return assembly_.Phase(); }
    size_t MessageLength() const { return assembly_.Length(); }
    uint32_t IdleWaits() const { return idleWaits_; }

    // The byte-output and byte-input callbacks of the port (empty operations on Ethernet).
    LinkCallbacks callbacks = kNoneCallbacks;
    uint32_t commTimeout = 0;

    // snmp_ethernet_net_drv: the net driver of agents over Ethernet.
    static int NetDriver(snmp_agent* agent, uint32_t layer, uint32_t operation, uint8_t* buffer,
                         uint32_t* length);
    // Told every 51st byte on any Ethernet link.
    static void SetPanelActivityHook(void (*hook)());
    // Forgets the ring of links (a new boot: the kernel objects have gone; each link is
    // attached anew).
    static void ResetAll();

private:
    static EthernetLink* Of(const snmp_agent* agent);
    static void ReceiveEntry(ULONG_PTR input);
    void ReceiveLoop();
    // The next byte and what it did to the message.
    EthernetAssembly::Result TakeByte();
    void Handled();
    void Deliver();
    int Send(const uint8_t* buffer, uint32_t length);
    void SendFrame();

    snmp_agent* agent_ = nullptr;
    const char* name_ = nullptr;
    uint32_t tag_ = 0;
    EthernetLinkCounters counters_;
    TX_EVENT_FLAGS_GROUP events_{};
    TX_MUTEX protect_{};
    TX_MUTEX feed_{};
    TX_SEMAPHORE bytes_{};
    TX_SEMAPHORE handled_{};
    TX_THREAD receive_{};
    uint32_t ledBit_ = 0;
    // The byte queue; count_ and unhandled_ change only with interrupts masked.
    uint8_t queue_[kQueueSize] = {};
    uint16_t write_ = 0;
    uint16_t read_ = 0;
    uint16_t count_ = 0;
    uint32_t unhandled_ = 0;  // queued and not yet handled by the receive thread
    bool feederWaiting_ = false;
    bool wholeMessages_ = false;
    uint32_t idleWaits_ = 0;
    EthernetAssembly assembly_;
    // The answer path of the feed in progress.
    EthernetFrameSink* sink_ = nullptr;
    uint32_t peerAddress_ = 0;
    uint16_t peerPort_ = 0;
    uint8_t transmit_[kTransmitSize] = {};
    uint16_t transmitLength_ = 0;
    EthernetLink* next_ = nullptr;
    EthernetLink* previous_ = nullptr;
    alignas(16) uint8_t stack_[kStackSize] = {};
};
