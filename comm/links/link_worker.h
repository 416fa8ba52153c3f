#pragma once
// The serial-link engine that the PMPP and PPP links share: the FCS-16 step of RFC 1662, the
// receive ring that the port fills and the receive worker empties, the receive time-out timer,
// the circular list of every link created, the link's kernel objects and the worker that serves
// every link of one kind, one octet per link per pass. Link is PmppLink or PppLink (the same
// field names); what is a link's own (framing, addressing, its protocols) comes in through Ops.

#include <cstdint>
#include <new>

#include "comm/links/comm_led.h"
#include "comm/links/link_callbacks.h"
#include "comm/links/link_ip_transport.h"
#include "platform/kernel/tx_api.h"
#include "runtime/crc16.h"
#include "runtime/debug_print.h"

// The framing both links share (RFC 1662): flag, escape and FCS-16.
inline constexpr uint8_t kLinkFlag = 0x7E;
inline constexpr uint8_t kLinkEscape = 0x7D;
inline constexpr uint8_t kLinkEscapeXor = 0x20;
inline constexpr uint16_t kLinkFcsInitial = 0xFFFF;
inline constexpr uint16_t kLinkFcsGood = 0xF0B8;

inline constexpr ULONG kLinkWorkerStackSize = 5120;
inline constexpr uint8_t kLinkWorkerRunning = 3;

// The receive worker that one kind of link shares: its creation state (1 not created, 2 stack
// allocated, 3 thread created: a failed step is tried again by the next creation), thread,
// event group (one bit per registered link) and stack.
struct LinkWorkerCore {
    uint8_t state = 1;
    bool eventsCreated = false;
    TX_THREAD thread{};
    TX_EVENT_FLAGS_GROUP events{};
    alignas(16) uint8_t stack[kLinkWorkerStackSize]{};
};

// The names of the worker's thread and event group and its two failure texts.
struct LinkWorkerTexts {
    const char* thread;
    const char* events;
    const char* eventsFailure;  // with the status
    const char* threadFailure;  // with the status
};

// The next steps of the worker's creation (stack painted 0xEF, event group, thread started at
// once with priority as its priority and preemption threshold): true once it runs.
bool LinkWorkerCreate(LinkWorkerCore* core, UINT priority, TX_THREAD_ENTRY entry,
                      const LinkWorkerTexts& texts);

inline uint16_t LinkFcsStep(uint16_t fcs, uint8_t octet) {
    return uint16_t((fcs >> 8) ^ Crc16TableEntry(uint8_t((fcs ^ octet) & 0xFF)));
}

// Queues an octet (any thread; the ring's indices change with interrupts masked) and counts it.
// False when the ring was full: the octet is counted as dropped. *put: the status of the put of
// the serial buffer semaphore (one count per octet).
template <typename Link>
bool LinkRingPut(Link* link, uint32_t size, uint8_t octet, UINT* put) {
    {
        TX_INTERRUPT_SAVE_AREA
        TX_DISABLE
        if (link->ringCount >= size) {
            ++link->counters.bytesDropped;
            TX_RESTORE
            return false;
        }
        link->ring[link->ringWrite] = octet;
        ++link->ringCount;
        link->ringWrite = uint16_t((link->ringWrite + 1) % size);
        ++link->bytesReceived;
        TX_RESTORE
    }
    *put = tx_semaphore_put(&link->serialBuffer);
    return true;
}

// The oldest queued octet (the worker), false when none.
template <typename Link>
bool LinkRingTake(Link* link, uint32_t size, uint8_t* octet) {
    TX_INTERRUPT_SAVE_AREA
    TX_DISABLE
    if (link->ringCount == 0) {
        TX_RESTORE
        return false;
    }
    *octet = link->ring[link->ringRead];
    --link->ringCount;
    link->ringRead = uint16_t((link->ringRead + 1) % size);
    TX_RESTORE
    return true;
}

template <typename Link>
void LinkTimerStop(Link* link) {
    tx_timer_deactivate(&link->timer);
    link->timerActive = 0;
}

// A one-shot of the inter-character time-out (milliseconds to ticks), at least minTicks.
template <typename Link>
void LinkTimerRestart(Link* link, ULONG minTicks) {
    LinkTimerStop(link);
    link->timeoutFlag = 0;
    ULONG ticks = ULONG(uint64_t(link->commTimeout) * 100 / 1000);
    if (ticks < minTicks) {
        ticks = minTicks;
    }
    tx_timer_change(&link->timer, ticks, 0);
    if (tx_timer_activate(&link->timer) == TX_SUCCESS) {
        link->timerActive = 1;
    }
}

// The timer's expiry (timer context): flags the time-out and wakes the worker.
template <typename Link>
void LinkTimerExpired(Link* link, TX_THREAD* worker) {
    link->timeoutFlag = 1;
    LinkTimerStop(link);
    // The bit as well as the abort: the worker may be between passes rather than waiting.
    if (link->workerEvents != nullptr) {
        tx_event_flags_set(link->workerEvents, link->workerBit, TX_OR);
    }
    tx_thread_wait_abort(worker);
}

// Appends a link to the circular list (interrupts masked).
template <typename Link>
void LinkListInsert(Link** head, uint32_t* count, Link* link) {
    TX_INTERRUPT_SAVE_AREA
    TX_DISABLE
    if (*head == nullptr) {
        *head = link;
        link->next = link;
        link->previous = link;
    } else {
        Link* tail = (*head)->previous;
        tail->next = link;
        link->previous = tail;
        link->next = *head;
        (*head)->previous = link;
    }
    ++*count;
    TX_RESTORE
}

// The index-th link created, null past the count.
template <typename Link>
Link* LinkListAt(Link* head, uint32_t count, uint32_t index) {
    Link* link = head;
    for (uint32_t i = 0; link != nullptr && i < index && i < count; ++i) {
        link = link->next;
    }
    return index < count ? link : nullptr;
}

// What every serial link holds for the engine and the IP transport: its interface, counters,
// port callbacks, kernel objects, receive ring and time-out timer, and its place in the list.
template <typename Link, uint32_t RingSize>
struct LinkEngineState {
    const char* name = nullptr;
    NX_IP* ip = nullptr;
    snmp_agent* agent = nullptr;
    uint16_t receivedProtocol = 0;

    // The four port counters (frames received and sent, octets dropped and outside frames).
    LinkCounters counters{};
    uint32_t bytesReceived = 0;
    uint32_t bytesSent = 0;
    uint32_t framesTooLong = 0;  // frames dropped at the length limit, received or built

    // IP packets received, one per frame, and those waiting to be sent.
    LinkIpReceive ipReceive;
    NX_PACKET* ipQueueHead = nullptr;
    NX_PACKET* ipQueueTail = nullptr;

    uint32_t commTimeout = 0;  // inter-character time-out, milliseconds
    uint8_t currentProtocol = 0xC1;

    LinkCallbacks callbacks = kNoneCallbacks;
    void (*outOfFrame)(uint8_t octet) = nullptr;
    // Threads of the link's own, suspended by the communication task's terminate letter; null
    // while the link has none (the receive worker serves every link).
    TX_THREAD* threads[2] = {};

    TX_EVENT_FLAGS_GROUP ipEvents{};
    TX_MUTEX protect{};
    TX_SEMAPHORE txReady{};

    TX_SEMAPHORE serialBuffer{};
    uint8_t ring[RingSize]{};
    uint16_t ringWrite = 0;
    uint16_t ringRead = 0;
    uint16_t ringCount = 0;

    TX_TIMER timer{};
    uint8_t timeoutFlag = 0;
    uint8_t timerActive = 0;
    TX_EVENT_FLAGS_GROUP* workerEvents = nullptr;
    ULONG workerBit = 0;
    uint32_t ledBit = 0;

    Link* next = nullptr;
    Link* previous = nullptr;
};

// Receive codes both links give.
inline constexpr int kLinkFrameDropped = 0xB0;
inline constexpr int kLinkFrameComplete = 0xB2;

// The worker of one kind of link: up to N registered links (one event bit each), the list of
// every link created and the panel's activity hook (kept across boots).
template <typename Link, uint32_t N>
struct LinkWorker {
    LinkWorkerCore core;
    Link* slots[N]{};
    uint32_t registered = 0;
    Link* head = nullptr;
    uint32_t count = 0;

    // Gives the link the next event bit; false when every bit is taken (or, with requireEvents,
    // while the event group is not created).
    bool Register(Link* link, bool requireEvents) {
        if (registered >= N || (requireEvents && !core.eventsCreated)) {
            return false;
        }
        const uint32_t slot = registered++;
        slots[slot] = link;
        link->workerBit = ULONG(1) << slot;
        link->workerEvents = &core.events;
        return true;
    }
    template <typename Serve>
    void Pass(Serve serve) {
        for (uint32_t slot = 0; slot < N; ++slot) {
            if (slots[slot] != nullptr) {
                serve(slots[slot]);
            }
        }
    }
    // Every link and the worker's state forgotten (a new boot).
    void Forget() {
        this->~LinkWorker();
        new (this) LinkWorker{};
    }
    // The index-th link created (null past the count), the link of an IP instance (null: none).
    Link* At(uint32_t index) const { return LinkListAt(head, count, index); }
    template <typename Ip>
    Link* OfIp(const Ip* ip) const {
        for (uint32_t i = 0; i < count; ++i) {
            if (At(i)->ip == ip) {
                return At(i);
            }
        }
        return nullptr;
    }
    TX_THREAD* Thread() { return core.state == kLinkWorkerRunning ? &core.thread : nullptr; }
};

// The worker thread's body: waits for any link's bit, then one pass.
template <auto* worker, void (*pass)()>
void LinkWorkerEntry(ULONG_PTR) {
    for (;;) {
        ULONG actual = 0;
        tx_event_flags_get(&worker->core.events, ~ULONG(0), TX_OR, &actual, TX_WAIT_FOREVER);
        pass();
        tx_thread_relinquish();
    }
}

// The receive time-out timer's expiry function of a link served by worker.
template <typename Link, auto* worker>
void LinkTimerExpiredOf(ULONG_PTR input) {
    LinkTimerExpired(reinterpret_cast<Link*>(input), &worker->core.thread);
}

// The names of a link's kernel objects; kind ("pmpp", "ppp") names the creation in the texts.
struct LinkObjectTexts {
    LinkWorkerTexts worker;
    const char* kind;
    const char* ipEvents;
    const char* protect;
    const char* txReady;
    const char* timer;
    const char* serialBuffer;
};

// Creates a link's kernel objects, its LED bit and the worker (when not yet running), registers
// the link with the worker and appends it to the list. A failed step is printed and passed over.
template <typename Link, uint32_t N>
void LinkEngineCreate(Link* link, LinkWorker<Link, N>* worker, UINT priority, TX_THREAD_ENTRY entry,
                      void (*expiry)(ULONG_PTR), ULONG timerTicks, bool requireEvents,
                      const LinkObjectTexts& texts) {
    UINT status = tx_event_flags_create(&link->ipEvents, texts.ipEvents);
    if (status != TX_SUCCESS) {
        DebugPrint("%s_create: tx_event_flags_create failed %02x\n", texts.kind, status);
    }
    status = tx_mutex_create(&link->protect, texts.protect, TX_NO_INHERIT);
    if (status != TX_SUCCESS) {
        DebugPrint("%s_create: tx_mutex_create %s failed  %02x\n", texts.kind, texts.protect,
                   status);
    }
    status = tx_semaphore_create(&link->txReady, texts.txReady, 0);
    if (status != TX_SUCCESS) {
        DebugPrint("%s_create: tx_semaphore_create %s failed %02x\n", texts.kind, texts.txReady,
                   status);
    }
    link->ledBit = CommLED_RegisterAgent();
    LinkWorkerCreate(&worker->core, priority, entry, texts.worker);
    if (!worker->Register(link, requireEvents)) {
        DebugPrint("nx_%s_create: failed to register with worker thread\n", texts.kind);
    }
    status = tx_timer_create(&link->timer, texts.timer, expiry, reinterpret_cast<ULONG_PTR>(link),
                             timerTicks, 0, TX_NO_ACTIVATE);
    if (status != TX_SUCCESS) {
        DebugPrint("nx_%s_create: tx_timer_create failed:0x%02X\n", texts.kind, status);
    }
    link->timeoutFlag = 0;
    link->timerActive = 0;
    status = tx_semaphore_create(&link->serialBuffer, texts.serialBuffer, 0);
    if (status != TX_SUCCESS) {
        DebugPrint("%s_create: tx_semaphore_create %s failed %02x\n", texts.kind,
                   texts.serialBuffer, status);
    }
    LinkListInsert(&worker->head, &worker->count, link);
}

// One visit of the worker to a link woken by its bit or its time-out: the port's waiting octets
// into the ring (as many as it has room for), the next octet processed, the time-out handled, the
// timer kept running and a complete frame handed on. Ops (static members) is the link's own part:
//   BeforeRead(link)            runs first on every visit
//   Received(link, octet)       an octet the port gave
//   AfterRead(link)             once after octets were read
//   Process(link, flush)        the next octet (a receive code), or the time-out's flush
//   Timeout(link)               the time-out
//   RestartTimer(link)          the timer, when it is not running
//   ResetFrame(link)            the frame forgotten
//   Frame(link)                 a complete frame
//   kWakeAfterFrame             a complete frame wakes the link again at once
template <typename Ops, typename Link>
void LinkServe(Link* link) {
    ULONG actual = 0;
    const bool woken = tx_event_flags_get(link->workerEvents, link->workerBit, TX_OR_CLEAR, &actual,
                                          TX_NO_WAIT) == TX_SUCCESS;
    if (!woken && !link->timeoutFlag) {
        return;
    }
    Ops::BeforeRead(link);
    if (link->callbacks.getChar != nullptr) {
        uint8_t octet = 0;
        bool read = false;
        // Only what the ring has room for: the rest stays with the port for the next visit (a
        // frame that comes faster than the ring drains, as over a fast line, is not cut short).
        while (link->ringCount < sizeof link->ring && link->callbacks.getChar(&octet)) {
            Ops::Received(link, octet);
            read = true;
        }
        if (read) {
            Ops::AfterRead(link);
        }
    }
    ++link->idlePasses;
    int result = 0;
    if (tx_semaphore_get(&link->serialBuffer, TX_NO_WAIT) != TX_SUCCESS) {
        CommLED_Indicate(link->ledBit, 0);
    } else {
        result = Ops::Process(link, 0);
        LinkTimerStop(link);
        link->timeoutFlag = 0;
    }
    if (link->timeoutFlag) {
        Ops::Timeout(link);
        link->timeoutFlag = 0;
        link->timerActive = 0;
    }
    if (!link->timerActive) {
        Ops::RestartTimer(link);
    }
    if (result == kLinkFrameDropped) {
        Ops::ResetFrame(link);
    } else if (result == kLinkFrameComplete) {
        ++link->counters.framesReceived;
        Ops::Frame(link);
        Ops::ResetFrame(link);
    }
    if (link->ringCount != 0 || (Ops::kWakeAfterFrame && result == kLinkFrameComplete)) {
        tx_event_flags_set(link->workerEvents, link->workerBit, TX_OR);
    }
}

// Hands a finished frame (txBuffer up to txFrameEnd) to the port: whole, or octet by octet.
template <typename Link>
void LinkFrameTransmit(Link* link) {
    if (link->callbacks.sendFrame != nullptr &&
        link->callbacks.sendFrame(link->txBuffer, link->txFrameEnd) != 0) {
        return;
    }
    if (link->callbacks.putChar != nullptr) {
        for (uint16_t i = 0; i < link->txFrameEnd; ++i) {
            link->callbacks.putChar(link->txBuffer[i]);
            ++link->bytesSent;
        }
    }
}
