#pragma once
// What the PMPP and PPP links share of their structure: the FCS-16 step of RFC 1662, the receive
// ring that the port fills and the receive worker empties, the receive time-out timer and the
// circular list of every link created. Link is PmppLink or PppLink (the same field names).

#include <cstdint>

#include "platform/kernel/tx_api.h"
#include "runtime/crc16.h"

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
