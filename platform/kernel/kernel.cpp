/*
 * Kernel forwards each call to the Core it owns, and the free functions reach the current kernel's
 * Core through a CorePin. Those that read or write Core state directly take its lock m_ first.
 * With no kernel alive, each free function does nothing, or returns zero, false or kOutside.
 */
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/kernel/core.h"

namespace kernel {

namespace {
// Set by the constructor and cleared by the destructor; Current reads it with acquire ordering.
std::atomic<Kernel*> g_kernel{nullptr};
// Post-incremented, so the first kernel gets id 1 and id 0 is never issued.
std::atomic<std::uint64_t> g_next_id{1};
}  // namespace

Kernel::Kernel(const Options& options) : core_(new Core(options)), id_(g_next_id++) {
    // Core is built in the initialiser list before this store, so during Core's constructor
    // Current still returns the previous value.
    g_kernel = this;
}

Kernel::~Kernel() {
    // Core is torn down while g_kernel still points here, so Current returns this instance
    // throughout that teardown.
    delete core_;
    g_kernel = nullptr;
}

Kernel* Kernel::Current() {
    return g_kernel.load(std::memory_order_acquire);
}

void Kernel::Start(const std::function<void(void*)>& app_define) {
    core_->Start(app_define);
}
void Kernel::Advance(ULONG ticks) {
    core_->Advance(ticks);
}
ULONG Kernel::RunUntilIdle(ULONG limit) {
    return core_->RunUntilIdle(limit);
}
void Kernel::WaitForStop() {
    core_->WaitForStop();
}
void Kernel::Stop() {
    core_->Stop();
}
bool Kernel::StopRequested() const {
    return core_->StopRequested();
}
ClockMode Kernel::clock() const {
    return core_->options_.clock;
}
bool Kernel::fibers() const {
    return core_->fibers();
}
double Kernel::time_scale() const {
    return core_->options_.time_scale;
}
void* Kernel::free_memory() const {
    return core_->free_memory_.get();
}
std::size_t Kernel::free_memory_size() const {
    // Reports 0 when no area was allocated, even though the options still hold a size.
    return core_->free_memory_ ? core_->options_.free_memory_size : 0;
}

Context CurrentContext() {
    // In this case the result is kOutside without pinning the core at all.
    if (Core::CallerOutside()) {
        return Context::kOutside;
    }
    CorePin pin;
    Core* core = pin.get();
    return core != nullptr ? core->CurrentContextUnlocked() : Context::kOutside;
}

std::uint64_t TickCount() {
    CorePin pin;
    Core* core = pin.get();
    if (core == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(core->m_);
    return core->NowTicks(core->CallerContext());
}

void SimulateHostHold(std::chrono::nanoseconds held) {
    CorePin pin;
    if (Core* core = pin.get()) {
        std::lock_guard<std::mutex> guard(core->m_);
        core->SimulateHostHold(held);
    }
}

bool RegisterInterrupt(unsigned line, Isr isr, std::uintptr_t argument) {
    CorePin pin;
    Core* core = pin.get();
    return core != nullptr && core->RegisterInterrupt(line, isr, argument);
}

void UnregisterInterrupt(unsigned line) {
    CorePin pin;
    if (Core* core = pin.get()) {
        core->UnregisterInterrupt(line);
    }
}

void RaiseInterrupt(unsigned line) {
    CorePin pin;
    if (Core* core = pin.get()) {
        core->RaiseInterrupt(line);
    }
}

bool InterruptPending(unsigned line) {
    CorePin pin;
    Core* core = pin.get();
    return core != nullptr && core->InterruptPending(line);
}

void Post(std::function<void()> fn) {
    CorePin pin;
    if (Core* core = pin.get()) {
        core->Post(std::move(fn));
    }
}

void PostWhenIdle(std::function<void()> fn) {
    CorePin pin;
    if (Core* core = pin.get()) {
        core->PostWhenIdle(std::move(fn));
    }
}

void PostAndServe(std::function<void()> fn) {
    CorePin pin;
    if (Core* core = pin.get()) {
        core->PostAndServe(std::move(fn));
    }
}

void FailByteAllocation(unsigned k, TX_BYTE_POOL* pool) {
    CorePin pin;
    if (Core* core = pin.get()) {
        std::lock_guard<std::mutex> guard(core->m_);
        // A later tx_byte_allocate counts this down; k = 0 disarms it and also drops any pool
        // filter.
        core->fail_countdown_ = k;
        core->fail_pool_ = k != 0 ? pool : nullptr;
    }
}

void* ThreadLocalSlot(const void* key, void* (*make)(), void (*destroy)(void*)) {
    // A firmware thread's slots live in its ThreadRec and so follow it across host threads; any
    // other caller gets one table per host thread.
    if (ThreadRec* self = TlsSelf()) {
        return self->locals.Find(key, make, destroy);
    }
    thread_local LocalSlots host;
    return host.Find(key, make, destroy);
}

StackUse HostStackUse(TX_THREAD* thread_ptr) {
    CorePin pin;
    Core* core = pin.get();
    if (core == nullptr) {
        return {0, 0};
    }
    std::lock_guard<std::mutex> guard(core->m_);
    ThreadRec* thread = Find(core->threads_, thread_ptr);
    // Zero for an unknown thread or one with no host stack of its own.
    if (thread == nullptr || thread->stack.base() == nullptr) {
        return {0, 0};
    }
    return {thread->stack.Used(), thread->stack.size()};
}

ULONG MirrorStackUse(TX_THREAD* thread_ptr) {
    CorePin pin;
    Core* core = pin.get();
    if (core == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(core->m_);
    ThreadRec* thread = Find(core->threads_, thread_ptr);
    if (thread == nullptr || thread->stack.base() == nullptr) {
        return 0;
    }
    const std::size_t host = thread->stack.Used();
    // Only use below the baseline counts, and it is clamped to 0 when the host stack is not used
    // past it.
    const std::size_t used = host > thread->stack_baseline ? host - thread->stack_baseline : 0;
    const ULONG declared = thread_ptr->tx_thread_stack_size;
    // Example: declared 1024 and used 1500 give marked 1024, so top[-1] through top[-1024] are
    // checked, yet 1500 is returned.
    const auto marked = static_cast<ULONG>(std::min<std::size_t>(used, declared));
    auto* top = static_cast<unsigned char*>(thread_ptr->tx_thread_stack_start) + declared;
    for (ULONG i = 1; i <= marked; ++i) {
        // Only bytes still holding the paint value are zeroed; bytes the thread wrote itself are
        // left as they are.
        if (top[-static_cast<std::ptrdiff_t>(i)] == HostStack::kPaint) {
            top[-static_cast<std::ptrdiff_t>(i)] = 0;
        }
    }
    return static_cast<ULONG>(used);
}

}  // namespace kernel
