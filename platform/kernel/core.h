#pragma once
// Inside of the kernel stand-in: records of the kernel objects, the baton, the clock and the
// dispatch of timers and interrupts. Only platform/kernel includes this header.

#include <pthread.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/kernel/byte_pool.h"
#include "platform/kernel/fiber.h"
#include "platform/kernel/host_stack.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/tick_pace.h"
#include "platform/kernel/tx_api.h"

namespace kernel {

struct ThreadRec;
struct TimerRec;

// Position on the time line: absolute tick (64 bits, never wraps) and a sequence number that
// keeps entries of one tick in arming order.
using TimeKey = std::pair<std::uint64_t, std::uint64_t>;

enum class WaitKind { kNone, kSleep, kSemaphore, kEventFlags, kMutex, kBytePool };

struct Waitable {
    std::deque<ThreadRec*> waiters;
};

struct SemaphoreRec : Waitable {
    TX_SEMAPHORE* cb = nullptr;
    ULONG count = 0;
};

struct EventFlagsRec : Waitable {
    TX_EVENT_FLAGS_GROUP* cb = nullptr;
    ULONG flags = 0;
};

struct MutexRec : Waitable {
    TX_MUTEX* cb = nullptr;
    bool inherit = false;
    ThreadRec* owner = nullptr;
    ULONG count = 0;
};

struct PoolRec : Waitable {
    TX_BYTE_POOL* cb = nullptr;
    FirstFitArea area;
};

struct TimerRec {
    TX_TIMER* cb = nullptr;
    TX_TIMER_EXPIRY expiry = nullptr;
    ULONG_PTR input = 0;
    ULONG initial = 0;
    ULONG reschedule = 0;
    ULONG remaining = 0;  // ticks left when deactivated
    bool armed = false;
    bool repeat = false;  // armed by its own expiry: a periodic timer's next one
    TimeKey key{};
};

// Per-thread values of ThreadLocal.
struct LocalSlots {
    struct Slot {
        const void* key;
        void* value;
        void (*destroy)(void*);
    };
    std::vector<Slot> slots;
    LocalSlots() = default;
    LocalSlots(const LocalSlots&) = delete;
    LocalSlots& operator=(const LocalSlots&) = delete;
    ~LocalSlots() {
        for (const Slot& slot : slots) {
            slot.destroy(slot.value);
        }
    }
    void* Find(const void* key, void* (*make)(), void (*destroy)(void*)) {
        for (const Slot& slot : slots) {
            if (slot.key == key) {
                return slot.value;
            }
        }
        slots.push_back(Slot{key, make(), destroy});
        return slots.back().value;
    }
};

struct ThreadRec {
    TX_THREAD* cb = nullptr;
    TX_THREAD_ENTRY entry = nullptr;
    ULONG_PTR input = 0;
    UINT priority = 0;       // effective (with inheritance)
    UINT user_priority = 0;  // as created or changed
    UINT threshold = 0;
    ULONG time_slice = 0;
    ULONG slice_left = 0;
    bool slice_expired = false;
    ULONG run_count = 0;

    bool done = false;  // completed or terminated
    UINT done_state = TX_COMPLETED;
    bool suspended = false;  // explicit suspension (may overlap a wait: delayed suspension)
    WaitKind wait = WaitKind::kNone;
    void* wait_object = nullptr;
    UINT wait_status = TX_SUCCESS;
    bool timeout_armed = false;
    TimeKey timeout_key{};
    // Event flags and byte pool wait parameters.
    ULONG requested = 0;
    UINT option = 0;
    ULONG* actual = nullptr;
    ULONG byte_size = 0;
    void** byte_out = nullptr;

    UINT posture = TX_INT_ENABLE;
    std::vector<MutexRec*> owned;

    std::condition_variable cv;
    bool kill = false;        // end the host thread at its next chance
    unsigned refusals = 0;    // calls refused since kill
    unsigned no_unwind = 0;   // depth of NoUnwindScope: calls refuse instead of unwinding
    bool terminated = false;  // ended by tx_thread_terminate (not by teardown)
    bool exited = false;      // host thread has left the firmware code for good
    bool joined = false;
    HostStack stack;
    std::size_t stack_baseline = 0;  // host stack in use before the entry function ran
    pthread_t host{};
    bool host_created = false;
    // Fibers: the thread's context, and where a thread being ended returns once it has unwound.
    Fiber fiber;
    Fiber* resume_to = nullptr;
    LocalSlots locals;
    class Core* core = nullptr;
};

// What a service sees of its caller.
struct Caller {
    Context context = Context::kOutside;
    ThreadRec* self = nullptr;  // set in thread context
};

class Core {
public:
    explicit Core(const Options& options);
    ~Core();

    // True on a host thread that never held the baton and runs no firmware thread: it can be
    // told it is outside the kernel without looking at a kernel that may be ending.
    static bool CallerOutside();

    // --- host control (kernel.h) ---
    void Start(const std::function<void(void*)>& app_define);
    void Advance(ULONG ticks);
    ULONG RunUntilIdle(ULONG limit);
    void WaitForStop();
    void Stop();
    bool StopRequested();
    Context CallerContext() const;     // caller holds m_
    ThreadRec* RunningThread() const;  // the thread whose code calls, else null; caller holds m_
    Context CurrentContextUnlocked();
    bool RegisterInterrupt(unsigned line, Isr isr, std::uintptr_t argument);
    void UnregisterInterrupt(unsigned line);
    void RaiseInterrupt(unsigned line);
    bool InterruptPending(unsigned line);
    void Post(std::function<void()> fn);
    void PostAndServe(std::function<void()> fn);
    void PostWhenIdle(std::function<void()> fn);

    // --- service plumbing (callers hold m_) ---
    // Classifies the caller, runs pending interrupts and timers at a thread's kernel call and
    // yields to a thread that should preempt it. False: refuse the call (a thread being ended).
    // blocking: the call may wait, so a thread being ended may unwind there.
    // releasing: a call that gives something back (put, release, posture restore), the kind
    // destructors make; a thread being ended never unwinds there unless it waits.
    // serving: false for a call that serves nothing pending (masking interrupts: what is
    // pending is served at the restore, as if raised inside the masked section).
    bool Enter(std::unique_lock<std::mutex>& lock, Caller& caller, bool blocking,
               bool releasing = false, bool serving = true);
    // After a service readied threads: preemption check in thread context, driver wake-up
    // outside.
    void AfterReady(std::unique_lock<std::mutex>& lock, const Caller& caller);
    // Blocks the calling thread; returns its wait status.
    UINT Block(std::unique_lock<std::mutex>& lock, ThreadRec* self, WaitKind kind, void* object,
               ULONG wait);
    // Ends a wait with status (timeout, satisfied, aborted, deleted).
    void Wake(ThreadRec* thread, UINT status);
    // Removes a waiting thread from its object's wait list (before Wake on timeout or abort).
    void DetachFromWait(ThreadRec* thread);
    void MakeReady(ThreadRec* thread);
    // Onto its priority's ready list (at the front for the running thread).
    void PushReady(ThreadRec* thread, bool front);
    void RemoveReady(ThreadRec* thread);
    bool IsReady(const ThreadRec* thread) const;
    UINT StateOf(const ThreadRec* thread) const;
    void SyncThread(ThreadRec* thread) const;
    // Recomputes a thread's effective priority from its own and its inheritance.
    void UpdatePriority(ThreadRec* thread);
    // Hands a mutex from its owner to the next waiter, or frees it.
    void TransferMutex(MutexRec* mutex);
    void ReleaseOwnedMutexes(ThreadRec* thread);
    // Ends another thread's host thread and waits until it has unwound.
    void EndHostThread(std::unique_lock<std::mutex>& lock, ThreadRec* thread);
    void JoinHostThread(ThreadRec* thread);
    // Yields the baton while the caller is no longer ready or another thread should run.
    // may_throw: a thread ended meanwhile unwinds here (waiting calls only).
    void PreemptPoint(std::unique_lock<std::mutex>& lock, ThreadRec* self, bool may_throw = false);
    // repeat: a periodic timer re-armed by its expiry (an activation's first expiry is none).
    void ArmTimer(TimerRec* timer, ULONG ticks, bool repeat = false);
    void DisarmTimer(TimerRec* timer);
    ULONG TimerRemaining(const TimerRec* timer) const;
    // from_thread: at a thread's kernel call, where a short burst sees no tick pass (CatchUp).
    void DispatchPending(std::unique_lock<std::mutex>& lock, bool from_thread = false);
    // Wakes the idle driver: from its sleep, or from its wait on the input source.
    void NotifyDriver();
    // The idle chore was set (SetIdleChore): the idle driver looks at it again.
    void WakeForChore();
    // For work from outside: a baton holder serves it at its next kernel call or wakes the
    // driver when it lets go (DriverWanted), so only a free baton needs the driver now.
    void NotifyDriverIfFree() {
        if (holder_ == nullptr) {
            NotifyDriver();
        }
    }
    // Tick count as the caller sees it: outside the kernel in real time, the ticks the clock may
    // reach now (not yet processed included; never going back).
    std::uint64_t NowTicks(Context context);
    // Tests: the host's clock jumps `held` on, as if the host had held the process so long.
    void SimulateHostHold(std::chrono::nanoseconds held);

    static void* Trampoline(void* argument);
    static void FiberEntry(void* argument);
    static void RunThread(ThreadRec* self);
    bool fibers() const { return fibers_; }

    // --- state (guarded by m_) ---
    std::mutex m_;
    Options options_;
    std::unordered_map<const void*, std::unique_ptr<ThreadRec>> threads_;
    std::vector<ThreadRec*> thread_order_;  // creation order
    // Records of deleted threads, kept until the kernel ends: a wake-up sent just after the lock
    // was released may still reach one.
    std::vector<std::unique_ptr<ThreadRec>> retired_;
    std::unordered_map<const void*, std::unique_ptr<SemaphoreRec>> semaphores_;
    std::unordered_map<const void*, std::unique_ptr<EventFlagsRec>> groups_;
    std::unordered_map<const void*, std::unique_ptr<MutexRec>> mutexes_;
    std::unordered_map<const void*, std::unique_ptr<PoolRec>> pools_;
    std::unordered_map<const void*, std::unique_ptr<TimerRec>> timers_;

    std::uint64_t ticks_ = 0;  // processed ticks
    ULONG time_offset_ = 0;    // tx_time_set
    std::uint64_t sequence_ = 0;
    struct Due {
        ThreadRec* thread;
        TimerRec* timer;
    };
    std::map<TimeKey, Due> timeline_;

    // Fail the k-th byte allocation.
    unsigned fail_countdown_ = 0;
    TX_BYTE_POOL* fail_pool_ = nullptr;

private:
    // Fibers: every firmware thread runs on the host thread of the driver (Start, Advance,
    // RunUntilIdle, the real-time clock loop); a hand-off switches stacks.
    bool fibers_ = false;
    // In real time the clock's host thread carries the name of the fiber it runs, so that
    // top -H and perf tell the Display task from the Communication task.
    const char* host_name_ = nullptr;    // the name last given to it
    const char* name_wanted_ = nullptr;  // the fiber's running there since name_since_
    std::chrono::steady_clock::time_point name_since_;
    unsigned name_calls_ = 0;
    void ShowFiberName();
    Fiber driver_fiber_;                    // the driver's own context while a fiber runs
    ThreadRec* exiting_ = nullptr;          // left its stack for good at the last switch
    std::vector<ThreadRec*> pending_ends_;  // ended from another host thread while fibers ran
    // Switches from the context running here (self's, or the driver's when null) to `to`, the
    // lock released meanwhile; returns when a switch comes back.
    void SwitchFiber(std::unique_lock<std::mutex>& lock, ThreadRec* self, Fiber& to);
    // In the context just switched to: its identity, and the release of a stack left for good.
    void AfterSwitch(ThreadRec* self);
    // The driver hands the baton to thread and runs fibers until it is given back.
    void RunFibers(std::unique_lock<std::mutex>& lock, ThreadRec* thread);
    void EndPending(std::unique_lock<std::mutex>& lock);
    void EndFiber(std::unique_lock<std::mutex>& lock, ThreadRec* thread);
    void HandTo(ThreadRec* thread);
    void FlushWake(std::unique_lock<std::mutex>& lock);
    ThreadRec* wake_pending_ = nullptr;  // baton handed, wake-up not yet sent
    bool driver_wake_pending_ = false;
    // Real-time driver: waiting for the baton (any release wakes it), or idle until the first
    // deadline it knows, this tick (a release wakes it only for work: see DriverWanted); 0 while
    // it runs.
    bool driver_awaits_baton_ = false;
    std::uint64_t driver_until_ = 0;
    bool DriverWanted() const;
    // Stepped clock, while Advance or RunUntilIdle drives: the tick it runs to. A thread that
    // blocks with no other ready steps the clock itself up to there (StepInPlace).
    bool stepping_ = false;
    std::uint64_t step_target_ = 0;
    void BeginStepping(std::uint64_t target) {
        stepping_ = true;
        step_target_ = target;
    }
    ThreadRec* StepInPlace(std::unique_lock<std::mutex>& lock, ThreadRec* self);
    // Real time: the last thread to block waits on the idle input source itself (IdleWait).
    enum class IdleResult { kNone, kServed, kRefused };
    IdleResult WaitIdle(std::unique_lock<std::mutex>& lock, ThreadRec* self);
    // Wakes a thread handed the baton (lock released); interrupt: it waits on the input source.
    static void NotifyThread(ThreadRec* thread, IdleWait* interrupt);
    IdleWait* InterruptFor(const ThreadRec* thread) const;
    // Hands the input source back to its helper once no thread has waited on it for a while.
    void CheckUnattended();
    void HandOffInput();
    ThreadRec* idle_waiter_ = nullptr;  // in IdleWait::Wait
    // Fibers: the idle real-time driver waits on the input source itself until its deadline
    // (tick `until`, or `latest` if earlier); false when it cannot (no source, work pending, a
    // tick too short to poll).
    bool WaitOnInput(std::unique_lock<std::mutex>& lock, std::uint64_t until,
                     IdleWait::Deadline latest);
    std::atomic<bool> driver_polls_{false};  // the driver is in IdleWait::Wait
    // The idle wait runs on a stack of its own, lent to one waiting host thread at a time.
    void RunOnIdleStack(const std::function<void()>& job);
    static void IdleEntry(void* argument);
    HostStack idle_stack_;
    Fiber idle_fiber_;
    const std::function<void()>* idle_job_ = nullptr;
    Fiber* idle_return_ = nullptr;
    bool unattended_ = false;  // nobody waits on the source since unattended_since_
    unsigned unattended_calls_ = 0;
    std::chrono::steady_clock::time_point unattended_since_;
    // Without notify the drivers are woken by the next FlushWake.
    void FreeBaton(bool notify = true);
    void WaitForBaton(std::unique_lock<std::mutex>& lock, ThreadRec* self, bool may_throw);
    void SwitchAway(std::unique_lock<std::mutex>& lock, ThreadRec* self, bool may_throw);
    bool MayUnwind(ThreadRec* self, bool blocking, bool releasing = false);
    static constexpr unsigned kRefusalsBeforeUnwind = 1000;
    ThreadRec* HighestReady() const;
    void AcquireAsDriver(std::unique_lock<std::mutex>& lock);
    // hand_off: the input source goes back to its helper unless a thread waits on it.
    void ReleaseDriver(bool hand_off = true);
    void Settle(std::unique_lock<std::mutex>& lock);
    void ProcessDue(std::unique_lock<std::mutex>& lock);
    bool CatchUp(std::unique_lock<std::mutex>& lock, bool from_thread);
    std::uint64_t WallTicks() const;
    // Real time: the host time of a tick, and the ticks the pace lets the clock reach now.
    std::chrono::steady_clock::time_point TickTime(std::uint64_t tick) const {
        return epoch_ + static_cast<std::int64_t>(tick) * tick_length_;
    }
    std::uint64_t TickAt(std::chrono::steady_clock::time_point at) const {
        return at > epoch_ ? static_cast<std::uint64_t>((at - epoch_) / tick_length_) : 0;
    }
    std::chrono::steady_clock::time_point LateFrom() const;
    std::uint64_t PacedTicks() const;
    // When the idle clock wakes for the deadline at tick `until` (UINT64_MAX: none).
    std::chrono::steady_clock::time_point WakeTime(std::uint64_t until) const;
    bool WorkPending() const;
    void ClockLoop();
    std::uint64_t CoalescedWake(std::uint64_t first) const;
    void OnThreadExit(std::unique_lock<std::mutex>& lock, ThreadRec* self);
    void Shutdown();

    std::array<std::deque<ThreadRec*>, TX_MAX_PRIORITIES> ready_;
    static_assert(TX_MAX_PRIORITIES <= 32);
    std::uint32_t ready_mask_ = 0;  // priorities whose list holds a thread (bit = priority)
    ThreadRec* current_ = nullptr;  // thread holding the baton (or interrupted by a dispatch)
    const void* holder_ = nullptr;  // host thread holding the baton, null when free
    Context context_ = Context::kOutside;
    UINT system_posture_ = TX_INT_DISABLE;  // posture of start-up, timer and ISR contexts
    bool dispatching_ = false;
    bool started_ = false;
    bool shutting_down_ = false;
    bool stop_requested_ = false;
    bool stop_clock_ = false;
    std::condition_variable host_cv_;  // baton freed, work for the driver
    std::condition_variable exit_cv_;  // a host thread has unwound
    std::condition_variable stop_cv_;

    struct Line {
        Isr isr = nullptr;
        std::uintptr_t argument = 0;
    };
    std::array<Line, kInterruptLines> lines_{};
    static_assert(kInterruptLines <= 64);
    std::uint64_t pending_lines_ = 0;     // raised, not yet served (bit = line)
    std::uint64_t registered_lines_ = 0;  // with an ISR
    std::deque<std::function<void()>> posted_;
    // Run once no thread is ready, or at the first dispatch after the tick they were posted in.
    std::deque<std::function<void()>> idle_posted_;
    std::uint64_t idle_posted_tick_ = 0;

    std::unique_ptr<unsigned char[]> free_memory_;
    std::chrono::steady_clock::time_point epoch_;
    std::chrono::nanoseconds tick_length_{10'000'000};
    std::chrono::nanoseconds coarse_margin_{0};  // the coarse clock's resolution
    bool coarse_checks_ = false;                 // CatchUp may ask the coarse clock first
    bool burst_ = false;        // real time: the baton has been taken since the clock was idle
    bool burst_timed_ = false;  // its first thread has made a kernel call, at burst_start_
    std::chrono::steady_clock::time_point burst_start_;
    TickPace pace_;
    // The idle clock's last wake-up (a tick): the deadlines before it were left to wait by
    // choice, so their lateness counts from there.
    std::uint64_t planned_wake_ = 0;
    std::uint64_t outside_shown_ = 0;  // the highest count shown outside the kernel
    // Real time: the last kernel call from outside the kernel's threads (input of a helper), as
    // the idle clock saw it: outside_called_ marks one since its last look.
    std::chrono::steady_clock::time_point last_outside_call_;
    bool outside_called_ = false;
    // When the idle chore (SetIdleChore) wants to run next, and the chore that said so.
    std::chrono::steady_clock::time_point chore_due_ = std::chrono::steady_clock::time_point::min();
    IdleChore chore_of_due_ = nullptr;
    std::thread clock_thread_;

    friend class Kernel;
    friend UINT(::tx_interrupt_control)(UINT);
};

// Thread-local identity of the calling host thread.
ThreadRec*& TlsSelf();
// The blocked thread whose host thread waits on the idle input source (null otherwise).
ThreadRec* TlsIdle();

// Looks up a record by control block; null when not created in this kernel.
template <typename Map>
auto Find(Map& map, const void* cb) -> decltype(map.begin()->second.get()) {
    if (cb == nullptr) {
        return nullptr;
    }
    auto it = map.find(cb);
    return it == map.end() ? nullptr : it->second.get();
}

}  // namespace kernel

namespace kernel {

// The current kernel, kept from being destroyed while a host thread that is not one of its own
// (a socket or terminal helper, the test's main thread) uses it: the destructor ends the
// kernel's threads, then waits for every pin held outside them.
class CorePin {
public:
    CorePin();
    ~CorePin();
    CorePin(const CorePin&) = delete;
    CorePin& operator=(const CorePin&) = delete;
    Core* get() const { return core_; }

private:
    bool pinned_;
    Core* core_;
};

// One kernel service call: locks the current kernel and classifies the caller (see Core::Enter).
class ServiceCall {
public:
    // blocking: the service may wait (a wait option other than TX_NO_WAIT, sleep, suspend).
    // releasing: it gives something back; serving: see Core::Enter.
    explicit ServiceCall(bool blocking = false, bool releasing = false, bool serving = true)
        : core_(pin_.get()) {
        if (core_ != nullptr) {
            lock_ = std::unique_lock<std::mutex>(core_->m_);
            ok_ = core_->Enter(lock_, caller_, blocking, releasing, serving);
        }
    }
    // False when no kernel exists or the call is refused.
    explicit operator bool() const { return core_ != nullptr && ok_; }
    Core& core() { return *core_; }
    std::unique_lock<std::mutex>& lock() { return lock_; }
    const Caller& caller() const { return caller_; }
    Context context() const { return caller_.context; }
    ThreadRec* self() const { return caller_.self; }
    bool in_thread() const { return caller_.context == Context::kThread; }
    bool in_interrupt() const {
        return caller_.context == Context::kTimer || caller_.context == Context::kIsr;
    }
    void AfterReady() { core_->AfterReady(lock_, caller_); }

private:
    CorePin pin_;  // released after the lock
    Core* core_;
    std::unique_lock<std::mutex> lock_;
    Caller caller_;
    bool ok_ = false;
};

}  // namespace kernel
