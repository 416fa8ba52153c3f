/*
 * Carries the receive worker's creation forward from its recorded state: the stack is painted, the
 * event group made, then the thread started, each step once; a failed step prints its text and
 * returns false, so the next call resumes there.
 */
#include "comm/links/link_worker.h"

#include <cstring>

#include "runtime/debug_print.h"

namespace {

constexpr uint8_t kStackAllocated = 2;

}  // namespace

bool LinkWorkerCreate(LinkWorkerCore* core, UINT priority, TX_THREAD_ENTRY entry,
                      const LinkWorkerTexts& texts) {
    // Painting only below state 2 keeps a later call from overwriting a running thread's stack.
    if (core->state < kStackAllocated) {
        std::memset(core->stack, 0xEF, sizeof core->stack);
        core->state = kStackAllocated;
    }
    if (!core->eventsCreated) {
        const UINT status = tx_event_flags_create(&core->events, texts.events);
        if (status != TX_SUCCESS) {
            DebugPrint(texts.eventsFailure, status);
            return false;
        }
        core->eventsCreated = true;
    }
    if (core->state == kStackAllocated) {
        const UINT status = tx_thread_create(&core->thread, texts.thread, entry, 0, core->stack,
                                             kLinkWorkerStackSize, priority, priority,
                                             TX_NO_TIME_SLICE, TX_AUTO_START);
        // The state stays 2, so the next creation tries the thread again.
        if (status != TX_SUCCESS) {
            DebugPrint(texts.threadFailure, status);
            return false;
        }
        core->state = kLinkWorkerRunning;
    }
    return true;
}
