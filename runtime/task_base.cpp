/*
 * Builds and drives each task's kernel objects. Create takes a stack from a byte pool and paints
 * it. It then makes the event group, the optional timer and, last, the thread, and undoes whatever
 * it made if a later step fails. Resume and Suspend switch timer and thread together, timer first.
 * Uptime comes from the tick count the timer callback keeps, scaled by the period. The stack
 * report counts how many painted bytes survive from the start of the block and prints the rest as
 * used, after mirroring the thread's host high-water mark into the paint.
 */
#include "runtime/task_base.h"

#include <cstring>

#include "platform/kernel/kernel.h"
#include "runtime/debug_print.h"
#include "runtime/os_wrappers.h"

CTaskBase::CTaskBase(const char* name, uint32_t stackSize, uint32_t priority, uint32_t timeSlice,
                     uint32_t firstTick, uint32_t period)
    : name(name),
      stackSize(stackSize),
      priority(priority),
      timeSlice(timeSlice),
      firstTick(firstTick),
      period(period) {}

int CTaskBase::Run() {
    ++runs;
    return 0;
}

bool CTaskBase::Create(TX_BYTE_POOL* pool, TX_THREAD_ENTRY entry, TX_TIMER_EXPIRY timerCallback,
                       ULONG_PTR input) {
    // A second Create on the same object or a missing entry is refused before anything is
    // allocated, so nothing needs undoing.
    if (state == kCreated || entry == nullptr) {
        return false;
    }
    void* block = nullptr;
    // Never waits for pool memory: a pool without room fails the creation at once.
    if (os_byte_allocate(pool, &block, stackSize, TX_NO_WAIT) != OS_SUCCESS) {
        return false;
    }
    // Every byte starts as the paint so that UntouchedStackBytes can later tell how far the thread
    // reached.
    std::memset(block, kStackPaint, stackSize);
    if (os_event_flags_create(&events, name) != OS_SUCCESS) {
        os_byte_release(block);
        return false;
    }
    // The thread comes last: it must find its group and timer, and a failure must never give
    // back a stack under a live thread.
    if (timerCallback != nullptr && tx_timer_create(&timer, name, timerCallback, input, firstTick,
                                                    period, TX_AUTO_ACTIVATE) != TX_SUCCESS) {
        os_event_flags_delete(&events);
        os_byte_release(block);
        return false;
    }
    if (tx_thread_create(&thread, name, entry, input, block, stackSize, priority, priority,
                         timeSlice, TX_AUTO_START) != TX_SUCCESS) {
        // Only a task given a callback has a timer, so only then is one stopped and deleted.
        if (timerCallback != nullptr) {
            tx_timer_deactivate(&timer);
            tx_timer_delete(&timer);
        }
        os_event_flags_delete(&events);
        os_byte_release(block);
        return false;
    }
    // The stack pointer is kept only for a fully made task; the instance report prints nothing
    // before state is kCreated.
    stack = static_cast<uint8_t*>(block);
    if (timerCallback != nullptr) {
        hasTimer = true;
        // Period 0 gives 0 runs a second instead of a division by zero; for example, if
        // kTicksPerSecond is 100, a period of 25 gives 4.
        runsPerSecond = static_cast<uint8_t>(period == 0 ? 0 : kernel::kTicksPerSecond / period);
        createdTick = tx_time_get();
    }
    state = kCreated;
    return true;
}

bool CTaskBase::Resume() {
    // The statuses of both kernel calls are ignored, so this and Suspend always return true.
    if (hasTimer) {
        tx_timer_activate(&timer);
    }
    tx_thread_resume(&thread);
    return true;
}

bool CTaskBase::Suspend() {
    if (hasTimer) {
        tx_timer_deactivate(&timer);
    }
    tx_thread_suspend(&thread);
    return true;
}

void CTaskBase::GetUptimeSeconds(uint32_t* seconds) const {
    if (seconds == nullptr) {
        return;
    }
    // Widened to 64 bits so ticks x period cannot overflow; for example, 500 expiries of period 10
    // at 100 ticks a second give 50 seconds.
    const uint64_t elapsed = uint64_t{ticks} * period / kernel::kTicksPerSecond;
    *seconds = static_cast<uint32_t>(elapsed);
}

void CTaskBase::GetUptime(std::tm* time) const {
    uint32_t seconds = 0;
    GetUptimeSeconds(&seconds);
    SecondsToUptime(seconds, time);
}

void CTaskBase::SecondsToUptime(uint32_t s, std::tm* time) {
    if (time == nullptr) {
        return;
    }
    // Each field is taken modulo its next unit; for example, 90061 s gives 1 s, 1 min, 1 h, day 1
    // and year 0.
    time->tm_sec = static_cast<int>(s % 60);
    time->tm_min = static_cast<int>((s / 60) % 60);
    time->tm_hour = static_cast<int>((s / 3600) % 24);
    time->tm_yday = static_cast<int>((s / 86400) % 365);
    // Years are whole spans of 31536000 s (365 days), with no leap days.
    time->tm_year = static_cast<int>(s / 31536000);
}

uint32_t CTaskBase::UntouchedStackBytes(const uint8_t* stack, uint32_t size) {
    uint32_t i = 0;
    // Stops at the first byte that differs or at size, so a stack that was never touched returns
    // size.
    while (i < size && stack[i] == kStackPaint) {
        ++i;
    }
    return i;
}

bool CTaskBase::StackReport(const char* name, const uint8_t* stack, uint32_t size) {
    if (stack == nullptr) {
        return false;
    }
    const uint32_t i = UntouchedStackBytes(stack, size);
    // A stack that still holds its whole paint prints nothing and returns false.
    if (i == size) {
        return false;
    }
    // Board addresses are 32 bits: the low word of the host address stands for them.
    const auto low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack));
    // Used is size - i; for example, 1024 bytes with 300 still painted prints 724/1024, with
    // Current at low + 300.
    DebugPrint("%s Stack Used: %d/%d. 0x%08X-0x%08X Current:0x%08X\n", name,
               static_cast<int>(size - i), static_cast<int>(size), low, low + size, low + i);
    return true;
}

void CTaskBase::StackReport() {
    if (state != kCreated) {
        return;
    }
    // The thread runs on a host stack: its high-water mark is mirrored into the painted stack
    // first. A use beyond the declared size (the host's frames are larger than the board's) is
    // reported as such, never as a full stack.
    const ULONG used = kernel::MirrorStackUse(&thread);
    // Within the declared size the painted block now carries the mirrored mark, so the common
    // report reads it.
    if (used <= stackSize) {
        StackReport(name, stack, stackSize);
        return;
    }
    // Past the declared size the full use is printed with Current at the block's start, because no
    // painted byte is left to point at.
    const auto low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack));
    DebugPrint("%s Stack Used: %d/%d. 0x%08X-0x%08X Current:0x%08X\n", name, static_cast<int>(used),
               static_cast<int>(stackSize), low, low + stackSize, low);
    DebugPrint("%s Stack: %d bytes above its declared size on this host\n", name,
               static_cast<int>(used - stackSize));
}
