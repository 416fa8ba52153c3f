#include "platform/kernel/core.h"

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <thread>
#include <utility>

#include "platform/kernel/host_memory.h"
#include "platform/kernel/wake_coalescing.h"

namespace kernel {

namespace {
std::atomic<Core*> g_core{nullptr};
std::atomic<int> g_outside_pins{0};  // CorePins held by host threads that are not the kernel's
std::atomic<IdleWait*> g_idle{nullptr};
std::atomic<IdleChore> g_chore{nullptr};
thread_local ThreadRec* tls_self = nullptr;
thread_local ThreadRec* tls_idle = nullptr;  // the thread whose host thread is in IdleWait::Wait
// Input may wait this long for a running thread's next kernel call before the source's helper
// takes it over.
constexpr auto kUnattendedLimit = std::chrono::milliseconds(1);
constexpr unsigned kUnattendedCheck = 8;
// Real time: ticks that pass in the first 5 ms of a burst of work (from the baton's leaving the
// idle clock until every thread blocks) are processed once the threads block, or at a kernel
// call after that: a host that takes a moment from the firmware (a hand-off, a wake-up, another
// process), or a thread's run of a few milliseconds here (with the interrupts and timers served
// on its stack), makes no display cycle late at 1000 times real time, where a tick is 10 us.
// Once the threads block, the idle clock serves the ticks one deadline at a time.
constexpr auto kBurstGrace = std::chrono::microseconds(5000);
constexpr auto kNameAfter = std::chrono::milliseconds(1);
constexpr unsigned kNameCheck = 8;
constexpr auto kCoalesceMinTick = std::chrono::milliseconds(10);
constexpr auto kQuietBeforeCoalescing = std::chrono::seconds(1);
// Fibers: the idle clock waits on the input source only where a tick lasts this long; at faster
// scales it sleeps, and the source's helper serves the input.
constexpr auto kPollMinTick = std::chrono::milliseconds(1);
// The host's coarse clock: a few nanoseconds to read where the precise one costs tens, and
// behind it by less than its resolution (the host's scheduler tick), so that a coarse time that
// far before the next tick's start proves that no tick has passed.
std::chrono::steady_clock::time_point CoarseNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                                 std::chrono::nanoseconds(now.tv_nsec));
}

std::chrono::nanoseconds CoarseResolution() {
    timespec resolution{};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) != 0) {
        return std::chrono::nanoseconds::max();
    }
    return std::chrono::seconds(resolution.tv_sec) + std::chrono::nanoseconds(resolution.tv_nsec);
}
thread_local bool tls_driver_polls = false;  // this host thread is the driver in IdleWait::Wait
thread_local char tls_marker = 0;
// Set once this host thread has held the baton under its own marker (a host thread that never
// has, and runs no firmware thread, is outside the kernel whatever the kernel is doing).
thread_local bool tls_marker_held = false;
thread_local bool tls_names_fibers = false;  // the real-time clock's host thread

const void* Marker() {
    return tls_self != nullptr ? static_cast<const void*>(tls_self)
                               : static_cast<const void*>(&tls_marker);
}

// Restores the dispatch state if a callback unwinds (it must not, but teardown stays sane).
struct ContextGuard {
    Context& slot;
    Context saved;
    ~ContextGuard() { slot = saved; }
};
}  // namespace

ThreadRec*& TlsSelf() {
    return tls_self;
}

ThreadRec* TlsIdle() {
    return tls_idle;
}

NoUnwindScope::NoUnwindScope() {
    if (tls_self != nullptr) {
        ++tls_self->no_unwind;
    }
}

NoUnwindScope::~NoUnwindScope() {
    if (tls_self != nullptr) {
        --tls_self->no_unwind;
    }
}

Core::Core(const Options& options) : options_(options) {
    SetUpHostHeap();
    fibers_ = options_.threads == ThreadModel::kFibers ||
              (options_.threads == ThreadModel::kDefault && options_.clock == ClockMode::kStepped);
    if (options_.host_stack_size == 0) {
        options_.host_stack_size = DefaultHostStackSize();
    }
    if (options_.host_stack_size < (256u << 10)) {
        options_.host_stack_size = 256u << 10;
    }
    if (!(options_.time_scale > 0)) {
        options_.time_scale = 1.0;
    }
    tick_length_ =
        std::chrono::nanoseconds(static_cast<std::int64_t>(10'000'000.0 / options_.time_scale));
    if (tick_length_.count() < 1000) {
        tick_length_ = std::chrono::nanoseconds(1000);
    }
    Core* expected = nullptr;
    if (!g_core.compare_exchange_strong(expected, this)) {
        std::fprintf(stderr, "kernel: a kernel instance exists already\n");
        std::abort();
    }
}

Core::~Core() {
    Shutdown();
    // No new pin finds this instance; a helper thread's call under way ends first (it holds the
    // lock at most for one call: outside the kernel's threads nothing waits).
    g_core.store(nullptr, std::memory_order_seq_cst);
    while (g_outside_pins.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield();
    }
}

CorePin::CorePin() : pinned_(tls_self == nullptr) {
    if (pinned_) {
        g_outside_pins.fetch_add(1, std::memory_order_seq_cst);
    }
    core_ = g_core.load(std::memory_order_seq_cst);
}

CorePin::~CorePin() {
    if (pinned_) {
        g_outside_pins.fetch_sub(1, std::memory_order_release);
    }
}

// ---------------------------------------------------------------------------------------------
// Baton

Context Core::CallerContext() const {
    return holder_ == Marker() ? context_ : Context::kOutside;
}

ThreadRec* Core::RunningThread() const {
    return CallerContext() == Context::kThread ? current_ : nullptr;
}

bool Core::CallerOutside() {
    return tls_self == nullptr && tls_idle == nullptr && !tls_marker_held;
}

Context Core::CurrentContextUnlocked() {
    std::lock_guard<std::mutex> guard(m_);
    return CallerContext();
}

ThreadRec* Core::HighestReady() const {
    // The lowest priority number with a ready thread.
    return ready_mask_ == 0 ? nullptr : ready_[std::countr_zero(ready_mask_)].front();
}

void Core::PushReady(ThreadRec* thread, bool front) {
    auto& list = ready_[thread->priority];
    if (front) {
        list.push_front(thread);
    } else {
        list.push_back(thread);
    }
    ready_mask_ |= std::uint32_t{1} << thread->priority;
}

bool Core::IsReady(const ThreadRec* thread) const {
    return !thread->done && !thread->suspended && thread->wait == WaitKind::kNone;
}

void Core::MakeReady(ThreadRec* thread) {
    PushReady(thread, false);
    SyncThread(thread);
}

void Core::RemoveReady(ThreadRec* thread) {
    auto& list = ready_[thread->priority];
    auto it = std::find(list.begin(), list.end(), thread);
    if (it != list.end()) {
        list.erase(it);
    }
    if (list.empty()) {
        ready_mask_ &= ~(std::uint32_t{1} << thread->priority);
    }
}

UINT Core::StateOf(const ThreadRec* thread) const {
    if (thread->done) {
        return thread->done_state;
    }
    switch (thread->wait) {
        case WaitKind::kSleep:
            return TX_SLEEP;
        case WaitKind::kSemaphore:
            return TX_SEMAPHORE_SUSP;
        case WaitKind::kEventFlags:
            return TX_EVENT_FLAG;
        case WaitKind::kMutex:
            return TX_MUTEX_SUSP;
        case WaitKind::kBytePool:
            return TX_BYTE_MEMORY;
        case WaitKind::kNone:
            break;
    }
    return thread->suspended ? TX_SUSPENDED : TX_READY;
}

void Core::SyncThread(ThreadRec* thread) const {
    TX_THREAD* cb = thread->cb;
    cb->tx_thread_priority = thread->priority;
    cb->tx_thread_user_priority = thread->user_priority;
    cb->tx_thread_preempt_threshold = thread->threshold;
    cb->tx_thread_time_slice = thread->time_slice;
    cb->tx_thread_state = StateOf(thread);
    cb->tx_thread_run_count = thread->run_count;
}

void Core::HandTo(ThreadRec* thread) {
    if (!burst_ && options_.clock == ClockMode::kRealTime) {
        burst_ = true;
        burst_timed_ = false;
    }
    current_ = thread;
    holder_ = thread;
    context_ = Context::kThread;
    ++thread->run_count;
    thread->cb->tx_thread_run_count = thread->run_count;
    wake_pending_ = thread;
}

// Wakes the new baton holder with the lock released, so that it does not wake only to wait for
// the lock.
void Core::FlushWake(std::unique_lock<std::mutex>& lock) {
    ThreadRec* thread = wake_pending_;
    const bool driver = driver_wake_pending_;
    if (thread == nullptr && !driver) {
        return;
    }
    wake_pending_ = nullptr;
    driver_wake_pending_ = false;
    IdleWait* interrupt = InterruptFor(thread);
    lock.unlock();
    if (thread != nullptr) {
        NotifyThread(thread, interrupt);
    }
    if (driver) {
        NotifyDriver();
    }
    lock.lock();
}

IdleWait* Core::InterruptFor(const ThreadRec* thread) const {
    return thread != nullptr && thread == idle_waiter_ && tls_idle != thread ? g_idle.load()
                                                                             : nullptr;
}

void Core::NotifyThread(ThreadRec* thread, IdleWait* interrupt) {
    thread->cv.notify_one();
    if (interrupt != nullptr) {
        interrupt->Interrupt();
    }
}

void Core::FreeBaton(bool notify) {
    burst_ = false;
    current_ = nullptr;
    holder_ = nullptr;
    context_ = Context::kOutside;
    if (notify) {
        NotifyDriver();
    } else if (DriverWanted()) {
        driver_wake_pending_ = true;
    }
}

// Whether a thread that lets go of the baton has to wake the driver. The real-time driver idles
// until its deadline; it is woken early only for work: pending interrupts or posted functions,
// a ready thread, or a deadline now due or earlier than the one it sleeps for.
bool Core::DriverWanted() const {
    if (options_.clock != ClockMode::kRealTime || !started_ || shutting_down_ || stop_clock_ ||
        driver_awaits_baton_ || WorkPending()) {
        return true;
    }
    if (timeline_.empty()) {
        return false;
    }
    const std::uint64_t first = timeline_.begin()->first.first;
    return first < driver_until_ || PacedTicks() >= first;
}

// A thread being ended unwinds by an exception. A terminated thread unwinds at its next kernel
// call. At teardown it unwinds only where it waits (or after many refused calls), not where it
// merely yields: a destructor that puts a mutex must not throw. Calls that give something back
// (the calls of destructors) never unwind without waiting; the next other call does.
bool Core::MayUnwind(ThreadRec* self, bool blocking, bool releasing) {
    if (std::uncaught_exceptions() != 0 || self->no_unwind > 0) {
        return false;  // already unwinding, or inside a destructor: calls are refused
    }
    if (holder_ == self && context_ != Context::kThread) {
        return false;  // an interrupt or timer running on the thread's own stack
    }
    if (blocking) {
        return true;
    }
    const bool due = self->terminated || ++self->refusals > kRefusalsBeforeUnwind;
    return due && !releasing;
}

void Core::WaitForBaton(std::unique_lock<std::mutex>& lock, ThreadRec* self, bool may_throw) {
    while (holder_ != self && !self->kill) {
        switch (WaitIdle(lock, self)) {
            case IdleResult::kServed:
                continue;
            case IdleResult::kRefused:
                if (holder_ == self || self->kill) {
                    continue;  // handed the baton while the lock was let go
                }
                break;
            case IdleResult::kNone:
                break;
        }
        self->cv.wait(lock);
    }
    if (self->kill && holder_ != self && may_throw && MayUnwind(self, true)) {
        throw ThreadExit{};
    }
}

void Core::SwitchAway(std::unique_lock<std::mutex>& lock, ThreadRec* self, bool may_throw) {
    ThreadRec* next = HighestReady();
    if (next == self) {
        return;
    }
    if (next == nullptr && stepping_ && !shutting_down_) {
        next = StepInPlace(lock, self);
        if (self->kill) {
            // Ended by a function run here: it unwinds holding the baton, alone, as at the
            // kernel call of an interrupted thread (here, or else at its next call).
            current_ = self;
            holder_ = self;
            context_ = Context::kThread;
            if (may_throw && MayUnwind(self, true)) {
                throw ThreadExit{};
            }
            return;
        }
        if (next == self) {
            HandTo(self);
            wake_pending_ = nullptr;
            return;
        }
    }
    if (next != nullptr && !shutting_down_) {
        HandTo(next);
    } else {
        FreeBaton(false);
        next = nullptr;
    }
    if (fibers_) {
        // To the next thread, or back to the driver; this thread runs again once it is handed
        // the baton (or ended).
        SwitchFiber(lock, self, next != nullptr ? next->fiber : driver_fiber_);
        if (self->kill && holder_ != self && may_throw && MayUnwind(self, true)) {
            throw ThreadExit{};
        }
        return;
    }
    FlushWake(lock);
    WaitForBaton(lock, self, may_throw);
}

void Core::SwitchFiber(std::unique_lock<std::mutex>& lock, ThreadRec* self, Fiber& to) {
    Fiber& here = self != nullptr ? self->fiber : driver_fiber_;
    wake_pending_ = nullptr;
    driver_wake_pending_ = false;
    lock.unlock();
    Fiber::Switch(here, to);
    lock.lock();
    AfterSwitch(self);
}

void Core::AfterSwitch(ThreadRec* self) {
    tls_self = self;
    if (tls_names_fibers) {
        // Renaming costs a system call: the host thread takes a fiber's name once that fiber
        // has run for a while (at its next kernel call), so that the short runs of an idle
        // controller cost none.
        name_wanted_ = self == nullptr || self->cb == nullptr || self->cb->tx_thread_name == nullptr
                           ? "Clock"
                           : self->cb->tx_thread_name;
        if (name_wanted_ != host_name_) {
            name_since_ = std::chrono::steady_clock::now();
        }
    }
    if (exiting_ != nullptr) {
        // Its stack is no longer in use: it may be released now.
        exiting_->exited = true;
        exiting_ = nullptr;
        exit_cv_.notify_all();
    }
}

void Core::ShowFiberName() {
    // The clock is read at every kNameCheck-th call only.
    if (++name_calls_ % kNameCheck != 0 ||
        std::chrono::steady_clock::now() - name_since_ < kNameAfter) {
        return;
    }
    host_name_ = name_wanted_;
    char shown[16] = {};
    std::strncpy(shown, host_name_, sizeof shown - 1);
    prctl(PR_SET_NAME, shown, 0UL, 0UL, 0UL);
}

void Core::RunFibers(std::unique_lock<std::mutex>& lock, ThreadRec* thread) {
    HandTo(thread);
    SwitchFiber(lock, nullptr, thread->fiber);
}

void Core::EndPending(std::unique_lock<std::mutex>& lock) {
    while (!pending_ends_.empty()) {
        ThreadRec* thread = pending_ends_.back();
        pending_ends_.pop_back();
        if (!thread->exited) {
            thread->resume_to = &driver_fiber_;
            SwitchFiber(lock, nullptr, thread->fiber);
        }
    }
}

// Stepped clock: the last thread to block moves the clock on itself, up to the driver's target,
// instead of handing the baton back to the driver for every deadline (two host thread switches
// each). Same order of events as the driver's loop: pending work, then the next deadline, then
// the first ready thread. Timer and interrupt functions run on this thread's host stack, as
// they do at a thread's kernel call on the real-time clock.
ThreadRec* Core::StepInPlace(std::unique_lock<std::mutex>& lock, ThreadRec* self) {
    current_ = nullptr;
    holder_ = self;
    context_ = Context::kOutside;
    for (;;) {
        DispatchPending(lock);
        if (shutting_down_) {
            return nullptr;
        }
        ThreadRec* next = HighestReady();
        if (next != nullptr || self->kill) {
            return next;
        }
        if (timeline_.empty() || timeline_.begin()->first.first > step_target_) {
            return nullptr;
        }
        ticks_ = std::max(ticks_, timeline_.begin()->first.first);
        ProcessDue(lock);
    }
}

// Real time, kernel idle: instead of sleeping until a helper's input readies a thread and wakes
// it, the last thread to block waits on the input source itself, serving the input on its own
// host thread. When the input readies this very thread it runs on without a host switch.
Core::IdleResult Core::WaitIdle(std::unique_lock<std::mutex>& lock, ThreadRec* self) {
    IdleWait* source = g_idle.load();
    if (source == nullptr || fibers_ || options_.clock != ClockMode::kRealTime || !started_ ||
        shutting_down_ || stop_clock_ || holder_ != nullptr || idle_waiter_ != nullptr ||
        WorkPending()) {
        return IdleResult::kNone;
    }
    idle_waiter_ = self;
    unattended_ = false;
    tls_self = nullptr;  // serves input as a helper does
    tls_idle = self;
    lock.unlock();
    // On a stack of its own: the polls and the interrupt work they serve are not the waiting
    // thread's stack use.
    bool waited = false;
    RunOnIdleStack([&] { waited = source->Wait(IdleWait::Deadline::max()); });
    lock.lock();
    tls_self = self;
    tls_idle = nullptr;
    idle_waiter_ = nullptr;
    if (!waited) {
        source->Unattended();  // nobody may poll it now: its helper does
        return IdleResult::kRefused;
    }
    // Nobody waits on the source until this thread, or the next one to block while the kernel
    // is idle, waits again; until then a running thread's kernel calls or the idle driver hand
    // it to the source's helper.
    unattended_ = true;
    unattended_since_ = std::chrono::steady_clock::now();
    return IdleResult::kServed;
}

void Core::RunOnIdleStack(const std::function<void()>& job) {
    if (!idle_fiber_.prepared()) {
        if (!idle_stack_.Allocate(options_.host_stack_size) ||
            !idle_fiber_.Prepare(idle_stack_.base(), idle_stack_.size(), &Core::IdleEntry, this)) {
            job();
            return;
        }
    }
    Fiber here;
    idle_job_ = &job;
    idle_return_ = &here;
    Fiber::Switch(here, idle_fiber_);
}

void Core::IdleEntry(void* argument) {
    auto* core = static_cast<Core*>(argument);
    for (;;) {
        (*core->idle_job_)();
        Fiber::Switch(core->idle_fiber_, *core->idle_return_);
    }
}

void Core::CheckUnattended() {
    // The clock is read at every kUnattendedCheck-th call only.
    if (unattended_ && ++unattended_calls_ % kUnattendedCheck == 0 &&
        std::chrono::steady_clock::now() - unattended_since_ >= kUnattendedLimit) {
        HandOffInput();
    }
}

void Core::HandOffInput() {
    if (unattended_) {
        unattended_ = false;
        if (IdleWait* source = g_idle.load()) {
            source->Unattended();
        }
    }
}

void Core::PreemptPoint(std::unique_lock<std::mutex>& lock, ThreadRec* self, bool may_throw) {
    if (self->kill) {
        // Being ended: the thread yields nothing more; it unwinds at a waiting call.
        if (may_throw && MayUnwind(self, true)) {
            throw ThreadExit{};
        }
        return;
    }
    if (!IsReady(self)) {
        SwitchAway(lock, self, may_throw);
        return;
    }
    auto& own = ready_[self->priority];
    if (self->slice_expired) {
        self->slice_expired = false;
        self->slice_left = self->time_slice;
        if (own.size() > 1 && self->threshold >= self->user_priority) {
            RemoveReady(self);
            PushReady(self, false);
        }
    }
    ThreadRec* best = HighestReady();
    if (best == self || best == nullptr) {
        return;
    }
    const UINT threshold = std::min(self->threshold, self->priority);
    if (best->priority < threshold || best->priority == self->priority) {
        SwitchAway(lock, self, may_throw);
    }
}

bool Core::Enter(std::unique_lock<std::mutex>& lock, Caller& caller, bool blocking, bool releasing,
                 bool serving) {
    ThreadRec* me = tls_self;
    if (me != nullptr && me->core != this) {
        me = nullptr;
    }
    caller.context = CallerContext();
    caller.self = nullptr;
    if (tls_names_fibers && name_wanted_ != host_name_ && me != nullptr) {
        ShowFiberName();
    }
    if (caller.context == Context::kOutside && options_.clock == ClockMode::kRealTime) {
        outside_called_ = true;  // timed by the idle clock (a clock read per call is dear)
    }
    CheckUnattended();
    if (me != nullptr && !me->kill && shutting_down_ && caller.context == Context::kThread) {
        me->kill = true;
    }
    if (me == nullptr || !me->kill) {
        if (caller.context != Context::kThread) {
            return true;
        }
        caller.self = current_;
        if (!serving) {
            return true;
        }
        // Masked, a running thread is switched out only by its own doing (a wait, a thread it
        // readies, a yield): on the board nothing readies another thread meanwhile, so a
        // device's line change or wake-up inside a masked register access switches nothing.
        if (caller.self->posture != TX_INT_ENABLE && IsReady(caller.self)) {
            return true;
        }
        if (caller.self->posture == TX_INT_ENABLE && !dispatching_) {
            DispatchPending(lock, true);
        }
        PreemptPoint(lock, caller.self, blocking);
        if (me == nullptr || !me->kill) {
            return true;
        }
    }
    // A thread being ended: calls are refused until it reaches a point where it may unwind.
    if (MayUnwind(me, blocking, releasing)) {
        throw ThreadExit{};
    }
    return false;
}

void Core::AfterReady(std::unique_lock<std::mutex>& lock, const Caller& caller) {
    if (caller.context == Context::kThread) {
        PreemptPoint(lock, caller.self);
    } else if (caller.context == Context::kOutside) {
        NotifyDriverIfFree();
    }
}

UINT Core::Block(std::unique_lock<std::mutex>& lock, ThreadRec* self, WaitKind kind, void* object,
                 ULONG wait) {
    self->wait = kind;
    self->wait_object = object;
    self->wait_status = TX_SUCCESS;
    RemoveReady(self);
    if (wait != TX_WAIT_FOREVER) {
        self->timeout_key = TimeKey{ticks_ + wait, sequence_++};
        self->timeout_armed = true;
        timeline_[self->timeout_key] = Due{self, nullptr};
    }
    self->slice_left = self->time_slice;
    self->slice_expired = false;
    SyncThread(self);
    SwitchAway(lock, self, true);
    return self->wait_status;
}

void Core::Wake(ThreadRec* thread, UINT status) {
    if (thread->timeout_armed) {
        timeline_.erase(thread->timeout_key);
        thread->timeout_armed = false;
    }
    thread->wait = WaitKind::kNone;
    thread->wait_object = nullptr;
    thread->wait_status = status;
    if (IsReady(thread)) {
        MakeReady(thread);
    } else {
        SyncThread(thread);
    }
}

void Core::DetachFromWait(ThreadRec* thread) {
    if (thread->wait == WaitKind::kNone || thread->wait == WaitKind::kSleep) {
        return;
    }
    auto* waitable = static_cast<Waitable*>(nullptr);
    switch (thread->wait) {
        case WaitKind::kSemaphore:
            waitable = static_cast<SemaphoreRec*>(thread->wait_object);
            break;
        case WaitKind::kEventFlags:
            waitable = static_cast<EventFlagsRec*>(thread->wait_object);
            break;
        case WaitKind::kMutex:
            waitable = static_cast<MutexRec*>(thread->wait_object);
            break;
        case WaitKind::kBytePool:
            waitable = static_cast<PoolRec*>(thread->wait_object);
            break;
        default:
            return;
    }
    auto& list = waitable->waiters;
    list.erase(std::remove(list.begin(), list.end(), thread), list.end());
    if (thread->wait == WaitKind::kMutex) {
        auto* mutex = static_cast<MutexRec*>(thread->wait_object);
        if (mutex->inherit && mutex->owner != nullptr) {
            UpdatePriority(mutex->owner);  // the waiter no longer lends its priority
        }
    }
}

void Core::UpdatePriority(ThreadRec* thread) {
    UINT best = thread->user_priority;
    for (MutexRec* mutex : thread->owned) {
        if (!mutex->inherit) {
            continue;
        }
        for (ThreadRec* waiter : mutex->waiters) {
            best = std::min(best, waiter->priority);
        }
    }
    if (best == thread->priority) {
        return;
    }
    const bool ready = IsReady(thread);
    if (ready) {
        RemoveReady(thread);
    }
    thread->priority = best;
    if (ready) {
        PushReady(thread, thread == current_);
    }
    SyncThread(thread);
    if (thread->wait == WaitKind::kMutex) {
        auto* mutex = static_cast<MutexRec*>(thread->wait_object);
        if (mutex->inherit && mutex->owner != nullptr) {
            UpdatePriority(mutex->owner);
        }
    }
}

void Core::TransferMutex(MutexRec* mutex) {
    ThreadRec* old_owner = mutex->owner;
    if (old_owner != nullptr) {
        auto& owned = old_owner->owned;
        owned.erase(std::remove(owned.begin(), owned.end(), mutex), owned.end());
    }
    mutex->owner = nullptr;
    mutex->count = 0;
    if (!mutex->waiters.empty()) {
        auto pick = mutex->waiters.begin();
        if (mutex->inherit) {
            for (auto it = mutex->waiters.begin(); it != mutex->waiters.end(); ++it) {
                if ((*it)->priority < (*pick)->priority) {
                    pick = it;
                }
            }
        }
        ThreadRec* next = *pick;
        mutex->waiters.erase(pick);
        mutex->owner = next;
        mutex->count = 1;
        next->owned.push_back(mutex);
        Wake(next, TX_SUCCESS);
        UpdatePriority(next);
    }
    mutex->cb->tx_mutex_owner = mutex->owner != nullptr ? mutex->owner->cb : nullptr;
    mutex->cb->tx_mutex_ownership_count = mutex->count;
    if (old_owner != nullptr) {
        UpdatePriority(old_owner);
    }
}

void Core::ReleaseOwnedMutexes(ThreadRec* thread) {
    while (!thread->owned.empty()) {
        TransferMutex(thread->owned.back());
    }
}

// ---------------------------------------------------------------------------------------------
// Host threads

void* Core::Trampoline(void* argument) {
    auto* self = static_cast<ThreadRec*>(argument);
    tls_self = self;
    RunThread(self);
    return nullptr;
}

// A fiber starts when it is first handed the baton, or when it is ended before it ever ran.
void Core::FiberEntry(void* argument) {
    RunThread(static_cast<ThreadRec*>(argument));
}

// A firmware thread's life on its stack: its entry function, unless it was ended before it ran,
// then its end. A host thread waits for the baton first; a fiber runs only once handed it.
void Core::RunThread(ThreadRec* self) {
    Core* core = self->core;
    {
        char probe = 0;
        auto top = reinterpret_cast<std::uintptr_t>(self->stack.base()) + self->stack.size();
        self->stack_baseline = top - reinterpret_cast<std::uintptr_t>(&probe);
    }
    std::unique_lock<std::mutex> lock(core->m_);
    if (core->fibers_) {
        core->AfterSwitch(self);
    }
    while (core->holder_ != self && !self->kill) {
        self->cv.wait(lock);
    }
    if (!self->kill) {
        lock.unlock();
        try {
            self->entry(self->input);
        } catch (const ThreadExit&) {
        }
        lock.lock();
    }
    core->OnThreadExit(lock, self);
}

void Core::OnThreadExit(std::unique_lock<std::mutex>& lock, ThreadRec* self) {
    if (!self->done) {
        self->done = true;
        self->done_state = self->kill ? TX_TERMINATED : TX_COMPLETED;
        DetachFromWait(self);
        if (self->timeout_armed) {
            timeline_.erase(self->timeout_key);
            self->timeout_armed = false;
        }
        self->wait = WaitKind::kNone;
        RemoveReady(self);
        ReleaseOwnedMutexes(self);
    }
    RemoveReady(self);
    SyncThread(self);
    if (fibers_) {
        // Leaves its stack for good: to the next thread, to the driver, or back to whoever ended
        // it. The stack is marked free once the switch is done.
        Fiber* to = self->resume_to != nullptr ? self->resume_to : &driver_fiber_;
        if (holder_ == self) {
            ThreadRec* next = shutting_down_ ? nullptr : HighestReady();
            if (next != nullptr) {
                HandTo(next);
                to = &next->fiber;
            } else {
                FreeBaton();
                to = &driver_fiber_;
            }
        }
        wake_pending_ = nullptr;
        driver_wake_pending_ = false;
        exiting_ = self;
        lock.unlock();
        Fiber::Exit(self->fiber, *to);
    }
    if (holder_ == self) {
        ThreadRec* next = shutting_down_ ? nullptr : HighestReady();
        if (next != nullptr) {
            HandTo(next);
            FlushWake(lock);
        } else {
            FreeBaton();
            HandOffInput();
        }
    }
    // Last use of the lock by this host thread: it may be joined from now on.
    self->exited = true;
    exit_cv_.notify_all();
}

void Core::EndHostThread(std::unique_lock<std::mutex>& lock, ThreadRec* thread) {
    if (fibers_) {
        EndFiber(lock, thread);
        return;
    }
    if (thread->exited || !thread->host_created) {
        thread->exited = true;
        return;
    }
    thread->kill = true;
    NotifyThread(thread, InterruptFor(thread));
    // The baton stays with the caller; the victim alone runs while it unwinds.
    exit_cv_.wait(lock, [&] { return thread->exited; });
}

// The fiber unwinds on this host thread while its caller waits, as a host thread would unwind
// while its ender waits. Fibers running on another host thread meanwhile: their driver ends it.
void Core::EndFiber(std::unique_lock<std::mutex>& lock, ThreadRec* thread) {
    if (thread->exited) {
        return;
    }
    thread->kill = true;
    ThreadRec* self = tls_self;
    if (self == nullptr && holder_ != nullptr && holder_ != Marker()) {
        pending_ends_.push_back(thread);
        NotifyDriver();
        exit_cv_.wait(lock, [&] { return thread->exited; });
        return;
    }
    // From outside with the baton free: hold it, so that no driver runs fibers meanwhile.
    const bool hold = holder_ == nullptr;
    if (hold) {
        holder_ = Marker();
        tls_marker_held = true;
    }
    thread->resume_to = self != nullptr ? &self->fiber : &driver_fiber_;
    SwitchFiber(lock, self, thread->fiber);
    if (hold) {
        holder_ = nullptr;
        NotifyDriver();
    }
}

void Core::JoinHostThread(ThreadRec* thread) {
    if (thread->host_created && !thread->joined) {
        pthread_join(thread->host, nullptr);
        thread->joined = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Time line

void Core::ArmTimer(TimerRec* timer, ULONG ticks, bool repeat) {
    timer->key = TimeKey{ticks_ + ticks, sequence_++};
    timer->armed = true;
    timer->repeat = repeat;
    timeline_[timer->key] = Due{nullptr, timer};
}

void Core::DisarmTimer(TimerRec* timer) {
    if (timer->armed) {
        timer->remaining = TimerRemaining(timer);
        timeline_.erase(timer->key);
        timer->armed = false;
    }
}

ULONG Core::TimerRemaining(const TimerRec* timer) const {
    if (!timer->armed) {
        return timer->remaining;
    }
    return timer->key.first > ticks_ ? static_cast<ULONG>(timer->key.first - ticks_) : 0;
}

void Core::ProcessDue(std::unique_lock<std::mutex>& lock) {
    while (!timeline_.empty() && timeline_.begin()->first.first <= ticks_) {
        const Due due = timeline_.begin()->second;
        timeline_.erase(timeline_.begin());
        if (due.thread != nullptr) {
            ThreadRec* thread = due.thread;
            thread->timeout_armed = false;
            UINT status = TX_SUCCESS;
            switch (thread->wait) {
                case WaitKind::kSemaphore:
                    status = TX_NO_INSTANCE;
                    break;
                case WaitKind::kEventFlags:
                    status = TX_NO_EVENTS;
                    break;
                case WaitKind::kMutex:
                    status = TX_NOT_AVAILABLE;
                    break;
                case WaitKind::kBytePool:
                    status = TX_NO_MEMORY;
                    break;
                default:
                    break;
            }
            DetachFromWait(thread);
            Wake(thread, status);
            continue;
        }
        TimerRec* timer = due.timer;
        timer->armed = false;
        if (timer->reschedule != 0) {
            ArmTimer(timer, timer->reschedule, true);
        } else {
            timer->remaining = timer->initial;
        }
        const TX_TIMER_EXPIRY expiry = timer->expiry;
        const ULONG_PTR input = timer->input;
        const UINT posture = system_posture_;
        ContextGuard guard{context_, context_};
        context_ = Context::kTimer;
        system_posture_ = TX_INT_ENABLE;
        lock.unlock();
        expiry(input);
        lock.lock();
        system_posture_ = posture;
    }
}

std::uint64_t Core::WallTicks() const {
    if (options_.clock != ClockMode::kRealTime || !started_) {
        return ticks_;
    }
    return TickAt(std::chrono::steady_clock::now());
}

std::chrono::steady_clock::time_point Core::LateFrom() const {
    if (timeline_.empty()) {
        return std::chrono::steady_clock::time_point::max();
    }
    const std::uint64_t first = std::max(timeline_.begin()->first.first, planned_wake_);
    return TickTime(first + TickPace::kSlackTicks);
}

std::uint64_t Core::PacedTicks() const {
    if (options_.clock != ClockMode::kRealTime || !started_) {
        return ticks_;
    }
    return TickAt(pace_.Reach(std::chrono::steady_clock::now(), LateFrom()));
}

std::chrono::steady_clock::time_point Core::WakeTime(std::uint64_t until) const {
    return until == UINT64_MAX ? std::chrono::steady_clock::time_point::max()
                               : pace_.WakeFor(TickTime(until));
}

std::uint64_t Core::NowTicks(Context context) {
    if (context != Context::kOutside) {
        return ticks_;
    }
    // A deadline armed since an earlier look can pull the pace's reach back a little.
    outside_shown_ = std::max({outside_shown_, ticks_, PacedTicks()});
    return outside_shown_;
}

void Core::SimulateHostHold(std::chrono::nanoseconds held) {
    epoch_ -= held;
    pace_.Shift(held);
    burst_start_ -= held;
    last_outside_call_ -= held;
    NotifyDriver();
}

bool Core::CatchUp(std::unique_lock<std::mutex>& lock, bool from_thread) {
    if (options_.clock != ClockMode::kRealTime || !started_) {
        return false;  // the stepped clock moves only in Advance and RunUntilIdle
    }
    if (from_thread && coarse_checks_) {
        const auto latest = CoarseNow() + coarse_margin_;  // the precise clock is not past it
        // A thread's kernel calls (thousands a second) mostly come well inside a tick, or, in
        // a wake-up that serves several deadlines and so runs behind the wall clock, inside
        // their burst's grace (below): no precise clock read for either.
        if (latest < TickTime(ticks_ + 1) ||
            (burst_ && burst_timed_ && latest < burst_start_ + kBurstGrace)) {
            return false;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    const auto reach = pace_.Reach(now, LateFrom());
    pace_.Look(now, reach);
    const std::uint64_t target = TickAt(reach);
    if (target <= ticks_) {
        return false;
    }
    // A short burst of work sees no tick pass: the host's own cost of handing the baton and
    // waking up is not the firmware's time (at 1000 times real time a tick lasts 10 us). The
    // burst counts from the first kernel call of its first thread, so that the host's delay in
    // waking that thread is not counted either.
    if (from_thread && burst_) {
        if (!burst_timed_) {
            burst_timed_ = true;
            burst_start_ = now;
        }
        if (now - burst_start_ < kBurstGrace) {
            return false;
        }
    }
    std::uint64_t step_to = target;
    if (!timeline_.empty()) {
        step_to = std::min(step_to, std::max(timeline_.begin()->first.first, ticks_ + 1));
    }
    const std::uint64_t passed = step_to - ticks_;
    if (current_ != nullptr && current_->time_slice != 0) {
        if (passed >= current_->slice_left) {
            current_->slice_expired = true;
            current_->slice_left = current_->time_slice;
        } else {
            current_->slice_left -= static_cast<ULONG>(passed);
        }
    }
    ticks_ = step_to;
    ProcessDue(lock);
    return true;
}

void Core::DispatchPending(std::unique_lock<std::mutex>& lock, bool from_thread) {
    if (dispatching_) {
        return;
    }
    dispatching_ = true;
    ContextGuard guard{context_, context_};
    const UINT posture = system_posture_;
    bool stepped = false;
    for (;;) {
        // The idle clock moves on one deadline at a time and the threads readied there run
        // before the next, as on the stepped clock: they read the tick they were due at, also
        // when the host woke the clock late. A thread's kernel call catches up all the way,
        // unless the clock is behind the host's by more than the pace's slack: then it, too,
        // moves on one deadline, and a thread readied there that outranks the caller runs.
        if (!stepped && CatchUp(lock, from_thread)) {
            stepped = !from_thread || pace_.Behind();
            continue;
        }
        const std::uint64_t due = pending_lines_ & registered_lines_;
        if (due != 0) {
            const unsigned line = unsigned(std::countr_zero(due));
            pending_lines_ &= ~(std::uint64_t{1} << line);
            const Isr isr = lines_[line].isr;
            const std::uintptr_t argument = lines_[line].argument;
            context_ = Context::kIsr;
            system_posture_ = TX_INT_DISABLE;
            lock.unlock();
            isr(argument);
            lock.lock();
            continue;
        }
        // Work for the idle kernel waits while a thread is ready, but not past its tick.
        const bool idle_due =
            !idle_posted_.empty() &&
            (ticks_ > idle_posted_tick_ || (!from_thread && HighestReady() == nullptr));
        if (!posted_.empty() || idle_due) {
            std::deque<std::function<void()>>& queue = posted_.empty() ? idle_posted_ : posted_;
            std::function<void()> fn = std::move(queue.front());
            queue.pop_front();
            context_ = Context::kIsr;
            system_posture_ = TX_INT_DISABLE;
            lock.unlock();
            fn();
            lock.lock();
            continue;
        }
        break;
    }
    system_posture_ = posture;
    dispatching_ = false;
}

bool Core::WorkPending() const {
    return !posted_.empty() || !idle_posted_.empty() || HighestReady() != nullptr ||
           (pending_lines_ & registered_lines_) != 0;
}

// ---------------------------------------------------------------------------------------------
// Drivers: the host threads that run the idle loop (Start, Advance, the real-time clock).

void Core::AcquireAsDriver(std::unique_lock<std::mutex>& lock) {
    host_cv_.wait(lock, [&] { return holder_ == nullptr || stop_clock_; });
    if (holder_ == nullptr) {
        holder_ = Marker();
        tls_marker_held = true;
        current_ = nullptr;
        context_ = Context::kOutside;
    }
}

void Core::ReleaseDriver(bool hand_off) {
    if (holder_ == Marker()) {
        holder_ = nullptr;
        current_ = nullptr;
        context_ = Context::kOutside;
        host_cv_.notify_all();
        if (hand_off) {
            HandOffInput();
        }
    }
}

void Core::NotifyDriver() {
    host_cv_.notify_all();
    if (driver_polls_.load() && !tls_driver_polls) {
        if (IdleWait* source = g_idle.load()) {
            source->Interrupt();
        }
    }
}

void Core::WakeForChore() {
    std::lock_guard<std::mutex> guard(m_);
    NotifyDriver();
}

void Core::Settle(std::unique_lock<std::mutex>& lock) {
    const void* me = Marker();
    for (;;) {
        EndPending(lock);
        DispatchPending(lock);
        if (shutting_down_) {
            return;
        }
        ThreadRec* next = HighestReady();
        if (next == nullptr) {
            return;
        }
        if (fibers_) {
            RunFibers(lock, next);
        } else {
            HandTo(next);
            FlushWake(lock);
            host_cv_.wait(lock, [&] { return holder_ == nullptr; });
        }
        holder_ = me;
        current_ = nullptr;
        context_ = Context::kOutside;
    }
}

void Core::Start(const std::function<void(void*)>& app_define) {
    std::unique_lock<std::mutex> lock(m_);
    if (started_ || holder_ == Marker()) {
        return;
    }
    AcquireAsDriver(lock);
    if (options_.free_memory_size != 0) {
        free_memory_.reset(new unsigned char[options_.free_memory_size]);
    }
    context_ = Context::kStartup;
    system_posture_ = TX_INT_DISABLE;
    lock.unlock();
    if (app_define) {
        app_define(free_memory_.get());
    }
    lock.lock();
    context_ = Context::kOutside;
    started_ = true;
    if (options_.clock == ClockMode::kStepped) {
        Settle(lock);
        ReleaseDriver();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    epoch_ = now - static_cast<std::int64_t>(ticks_) * tick_length_;
    pace_.Reset(now);
    coarse_margin_ = CoarseResolution();
    coarse_checks_ = coarse_margin_ < tick_length_;
    last_outside_call_ = std::chrono::steady_clock::now();  // a start is not a quiet second
    ReleaseDriver();
    clock_thread_ = std::thread([this] { ClockLoop(); });
}

void Core::ClockLoop() {
    // Sleeps may end up to half a percent of a tick late: the default slack of 50 us in real
    // time (a precise timer costs a fifth more per wake-up on a virtual machine), 50 ns at 1000
    // times real time, where the default would be five ticks.
    prctl(PR_SET_TIMERSLACK,
          static_cast<unsigned long>(std::max<std::int64_t>(1, tick_length_.count() / 200)), 0UL,
          0UL, 0UL);
    pthread_setname_np(pthread_self(), "Clock");
    tls_names_fibers = fibers_;
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_clock_) {
        driver_awaits_baton_ = true;
        AcquireAsDriver(lock);
        driver_awaits_baton_ = false;
        if (stop_clock_) {
            break;
        }
        if (fibers_) {
            EndPending(lock);
        }
        // Runs what is due and hands the baton to the first ready thread without waiting for
        // the threads to block: the last one to block wakes the driver only when there is work
        // for it (DriverWanted), which saves a host thread wake-up per burst of work. Fibers
        // run here until the baton comes back.
        DispatchPending(lock);
        ThreadRec* next = shutting_down_ ? nullptr : HighestReady();
        if (next != nullptr && fibers_) {
            RunFibers(lock, next);
            continue;
        }
        if (next != nullptr) {
            HandTo(next);
            FlushWake(lock);
        } else {
            ReleaseDriver(!fibers_);
        }
        if (stop_clock_) {
            break;
        }
        // Idle: the chore when it is due, then sleep until the next deadline or until work
        // arrives with the baton free.
        using TimePoint = std::chrono::steady_clock::time_point;
        const IdleChore chore = g_chore.load();
        if (chore != chore_of_due_) {
            chore_of_due_ = chore;
            chore_due_ = TimePoint::min();  // a chore new to the clock runs at once
        }
        if (chore != nullptr && !shutting_down_ && std::chrono::steady_clock::now() >= chore_due_) {
            lock.unlock();
            const std::chrono::steady_clock::time_point due = chore();
            lock.lock();
            chore_due_ = due;
            if (stop_clock_) {
                break;
            }
        }
        if (std::exchange(outside_called_, false)) {
            last_outside_call_ = std::chrono::steady_clock::now();
        }
        const std::uint64_t first = timeline_.empty() ? UINT64_MAX : timeline_.begin()->first.first;
        const std::uint64_t until =
            first == UINT64_MAX ? first : CoalescedWake(std::max(first, ticks_ + 1));
        driver_until_ = first;
        // The chore's wake-up at the latest.
        const TimePoint chore_wake =
            chore != nullptr && chore_due_ < TimePoint::max() - kIdleChoreLateness
                ? chore_due_ + kIdleChoreLateness
                : TimePoint::max();
        if (until != UINT64_MAX) {
            planned_wake_ = until;
        }
        if (fibers_ && next == nullptr) {
            if (WaitOnInput(lock, until, chore_wake)) {
                driver_until_ = 0;
                planned_wake_ = std::min(planned_wake_, WallTicks());
                continue;
            }
            if (!WorkPending()) {
                HandOffInput();  // the driver sleeps: the source's helper serves it
            }
        }
        auto ready = [&] {
            const bool earlier = !timeline_.empty() && timeline_.begin()->first.first < first;
            // A chore set or changed meanwhile (SetIdleChore) is looked at now: with no
            // deadline the clock would not wake for it.
            return stop_clock_ || earlier || g_chore.load() != chore ||
                   (holder_ == nullptr && (WorkPending() || PacedTicks() >= until));
        };
        const TimePoint wake = std::min(chore_wake, WakeTime(until));
        if (wake == TimePoint::max()) {
            host_cv_.wait(lock, ready);
        } else {
            host_cv_.wait_until(lock, wake, ready);
        }
        driver_until_ = 0;
        // Woken early (work came), the clock left only the ticks until then to wait.
        planned_wake_ = std::min(planned_wake_, WallTicks());
    }
    ReleaseDriver();
}

// The fibers' host thread, idle, waits on the input source (the network's sockets) itself until
// its next deadline: input is served on the host thread that runs the fibers it readies, with no
// hand-off between host threads. Any wake of the driver meanwhile interrupts the wait.
bool Core::WaitOnInput(std::unique_lock<std::mutex>& lock, std::uint64_t until,
                       IdleWait::Deadline latest) {
    IdleWait* source = g_idle.load();
    // After a quiet second the driver sleeps (cheaper than a poll) and the source's helper
    // waits on it; the next input makes the driver wait on it again.
    const IdleWait::Deadline quiet = last_outside_call_ + kQuietBeforeCoalescing;
    if (source == nullptr || tick_length_ < kPollMinTick || shutting_down_ || stop_clock_ ||
        holder_ != nullptr || WorkPending() || std::chrono::steady_clock::now() >= quiet) {
        return false;
    }
    // Until the next deadline, or the end of the quiet second or `latest` if earlier.
    const IdleWait::Deadline deadline = std::min({quiet, latest, WakeTime(until)});
    unattended_ = false;
    driver_polls_ = true;
    tls_driver_polls = true;
    lock.unlock();
    const bool waited = source->Wait(deadline);
    lock.lock();
    tls_driver_polls = false;
    driver_polls_ = false;
    if (!waited) {
        source->Unattended();  // nobody may poll it now: its helper does
        return false;
    }
    // Until the driver waits again, a running thread's kernel calls or the driver's sleep hand
    // the source to its helper.
    unattended_ = true;
    unattended_since_ = std::chrono::steady_clock::now();
    return true;
}

// The idle clock's wake-up for the first deadline (wake_coalescing.h): only after a quiet second
// and where a tick lasts its full 10 ms (real time, not faster).
std::uint64_t Core::CoalescedWake(std::uint64_t first) const {
    // A deadline already passed (the clock catching up after a late wake-up) is served at once.
    if (tick_length_ < kCoalesceMinTick || pace_.Behind() || first <= PacedTicks() ||
        std::chrono::steady_clock::now() - last_outside_call_ < kQuietBeforeCoalescing) {
        return first;
    }
    return CoalescedWakeTick(
        timeline_.begin(), timeline_.end(),
        [first](const auto& due) { return std::max(first, due.first.first); },
        [](const auto& due) {
            return due.second.timer != nullptr && IsLineClockPeriod(due.second.timer->reschedule);
        },
        [](const auto& due) {
            return due.second.timer != nullptr ? std::uint64_t{due.second.timer->reschedule} : 0;
        },
        [](const auto& due) { return due.second.timer != nullptr && !due.second.timer->repeat; });
}

void Core::Advance(ULONG ticks) {
    std::unique_lock<std::mutex> lock(m_);
    if (options_.clock != ClockMode::kStepped || !started_ || holder_ == Marker()) {
        return;  // not stepped, not started, or called from inside the kernel
    }
    AcquireAsDriver(lock);
    const std::uint64_t target = ticks_ + ticks;
    BeginStepping(target);
    Settle(lock);
    while (!shutting_down_ && !timeline_.empty() && timeline_.begin()->first.first <= target) {
        ticks_ = std::max(ticks_, timeline_.begin()->first.first);
        ProcessDue(lock);
        Settle(lock);
    }
    ticks_ = std::max(ticks_, target);
    stepping_ = false;
    ReleaseDriver();
}

ULONG Core::RunUntilIdle(ULONG limit) {
    std::unique_lock<std::mutex> lock(m_);
    if (options_.clock != ClockMode::kStepped || !started_ || holder_ == Marker()) {
        return 0;
    }
    AcquireAsDriver(lock);
    const std::uint64_t start = ticks_;
    const std::uint64_t target = ticks_ + limit;
    BeginStepping(target);
    Settle(lock);
    while (!shutting_down_ && !timeline_.empty() && timeline_.begin()->first.first <= target) {
        ticks_ = std::max(ticks_, timeline_.begin()->first.first);
        ProcessDue(lock);
        Settle(lock);
    }
    stepping_ = false;
    ReleaseDriver();
    return static_cast<ULONG>(ticks_ - start);
}

void Core::WaitForStop() {
    std::unique_lock<std::mutex> lock(m_);
    stop_cv_.wait(lock, [&] { return stop_requested_; });
}

void Core::Stop() {
    std::lock_guard<std::mutex> guard(m_);
    stop_requested_ = true;
    stop_cv_.notify_all();
}

bool Core::StopRequested() {
    std::lock_guard<std::mutex> guard(m_);
    return stop_requested_;
}

// ---------------------------------------------------------------------------------------------
// Interrupts

bool Core::RegisterInterrupt(unsigned line, Isr isr, std::uintptr_t argument) {
    if (line >= kInterruptLines || isr == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_);
    lines_[line].isr = isr;
    lines_[line].argument = argument;
    registered_lines_ |= std::uint64_t{1} << line;
    if (pending_lines_ & (std::uint64_t{1} << line)) {
        NotifyDriver();
    }
    return true;
}

void Core::UnregisterInterrupt(unsigned line) {
    if (line >= kInterruptLines) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_);
    lines_[line].isr = nullptr;
    lines_[line].argument = 0;
    registered_lines_ &= ~(std::uint64_t{1} << line);
}

void Core::RaiseInterrupt(unsigned line) {
    if (line >= kInterruptLines) {
        return;
    }
    std::unique_lock<std::mutex> lock(m_);
    pending_lines_ |= std::uint64_t{1} << line;
    Caller caller;
    if (!Enter(lock, caller, false)) {
        return;
    }
    // Enter has served it already when the calling thread runs unmasked.
    if (caller.context == Context::kOutside) {
        NotifyDriverIfFree();
    }
}

bool Core::InterruptPending(unsigned line) {
    if (line >= kInterruptLines) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_);
    return (pending_lines_ & (std::uint64_t{1} << line)) != 0;
}

void Core::Post(std::function<void()> fn) {
    std::unique_lock<std::mutex> lock(m_);
    posted_.push_back(std::move(fn));
    Caller caller;
    if (!Enter(lock, caller, false)) {
        return;
    }
    if (caller.context == Context::kOutside) {
        NotifyDriverIfFree();
    }
}

void Core::PostWhenIdle(std::function<void()> fn) {
    std::lock_guard<std::mutex> guard(m_);
    if (idle_posted_.empty()) {
        idle_posted_tick_ = ticks_;
    }
    idle_posted_.push_back(std::move(fn));
    if (CallerContext() == Context::kOutside) {
        NotifyDriverIfFree();
    }
}

// A host helper lends its thread to one step of the real-time idle loop when the baton is free:
// the idle driver is not woken, and the first thread readied gets the baton from the helper.
void Core::PostAndServe(std::function<void()> fn) {
    std::unique_lock<std::mutex> lock(m_);
    const bool serve = !fibers_ && options_.clock == ClockMode::kRealTime && started_ &&
                       !shutting_down_ && !stop_clock_ && holder_ == nullptr && tls_self == nullptr;
    if (!serve) {
        lock.unlock();
        Post(std::move(fn));
        return;
    }
    posted_.push_back(std::move(fn));
    holder_ = Marker();
    tls_marker_held = true;
    current_ = nullptr;
    context_ = Context::kOutside;
    DispatchPending(lock);
    ThreadRec* next = shutting_down_ ? nullptr : HighestReady();
    if (next != nullptr) {
        HandTo(next);
    } else {
        FreeBaton(false);
        HandOffInput();
    }
    // As FlushWake, but the lock is not taken again: the woken thread does not find it held.
    ThreadRec* wake = std::exchange(wake_pending_, nullptr);
    const bool driver = std::exchange(driver_wake_pending_, false);
    IdleWait* interrupt = InterruptFor(wake);
    lock.unlock();
    if (wake != nullptr) {
        NotifyThread(wake, interrupt);
    }
    if (driver) {
        host_cv_.notify_all();
    }
}

// ---------------------------------------------------------------------------------------------
// Teardown

void Core::Shutdown() {
    std::unique_lock<std::mutex> lock(m_);
    shutting_down_ = true;
    stop_clock_ = true;
    stop_requested_ = true;
    stop_cv_.notify_all();
    NotifyDriver();
    if (IdleWait* source = InterruptFor(idle_waiter_)) {
        source->Interrupt();
    }
    if (clock_thread_.joinable()) {
        lock.unlock();
        clock_thread_.join();
        lock.lock();
    }
    // A thread still running ends at its next kernel call.
    host_cv_.wait(lock, [&] { return holder_ == nullptr || holder_ == Marker(); });
    holder_ = Marker();
    tls_marker_held = true;
    current_ = nullptr;
    context_ = Context::kOutside;
    for (ThreadRec* thread : thread_order_) {
        EndHostThread(lock, thread);
    }
    for (ThreadRec* thread : thread_order_) {
        JoinHostThread(thread);
    }
    holder_ = nullptr;
    posted_.clear();
    idle_posted_.clear();
    timeline_.clear();
    thread_order_.clear();
    threads_.clear();
    retired_.clear();
    semaphores_.clear();
    groups_.clear();
    mutexes_.clear();
    pools_.clear();
    timers_.clear();
}

// An idle clock, asleep perhaps with no deadline at all, looks at the new chore at once.
void SetIdleChore(IdleChore chore) {
    g_chore.store(chore);
    CorePin pin;
    if (Core* core = pin.get()) {
        core->WakeForChore();
    }
}

void SetIdleWait(IdleWait* source) {
    g_idle.store(source);
}

}  // namespace kernel
