#include "platform/kernel/fiber.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define DMS_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DMS_FIBER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define DMS_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DMS_FIBER_TSAN 1
#endif
#endif

#ifdef DMS_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef DMS_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace kernel {

namespace {
// The context this host thread left at its last switch, and the one it entered.
thread_local Fiber* t_left = nullptr;
thread_local Fiber* t_entered = nullptr;
}  // namespace

Fiber::~Fiber() {
#ifdef DMS_FIBER_TSAN
    if (stack_ != nullptr && tsan_ != nullptr) {
        __tsan_destroy_fiber(tsan_);
    }
#endif
}

bool Fiber::Prepare(void* stack, std::size_t size, void (*entry)(void*), void* argument) {
    if (stack == nullptr || getcontext(&context_) != 0) {
        return false;
    }
    context_.uc_stack.ss_sp = stack;
    context_.uc_stack.ss_size = size;
    context_.uc_link = nullptr;
    makecontext(&context_, &Fiber::Start, 0);
    stack_ = stack;
    size_ = size;
    entry_ = entry;
    argument_ = argument;
#ifdef DMS_FIBER_TSAN
    tsan_ = __tsan_create_fiber(0);
#endif
    return true;
}

void Fiber::Switch(Fiber& from, Fiber& to) {
    Jump(from, to, false);
    from.Arrived();
}

void Fiber::Exit(Fiber& from, Fiber& to) {
    Jump(from, to, true);
    std::abort();  // setcontext does not return
}

void Fiber::Jump(Fiber& from, Fiber& to, bool leaving) {
    // Each context has its own caught exceptions and count of exceptions in flight.
    auto* state = reinterpret_cast<ExceptionState*>(abi::__cxa_get_globals());
    from.exceptions_ = *state;
    *state = to.exceptions_;
    t_left = &from;
    t_entered = &to;
#ifdef DMS_FIBER_TSAN
    if (from.stack_ == nullptr) {
        from.tsan_ = __tsan_get_current_fiber();
    }
    __tsan_switch_to_fiber(to.tsan_, 0);
#endif
#ifdef DMS_FIBER_ASAN
    const void* bottom = to.stack_ != nullptr ? to.stack_ : to.bottom_;
    const std::size_t size = to.stack_ != nullptr ? to.size_ : to.bottom_size_;
    __sanitizer_start_switch_fiber(leaving ? nullptr : &from.fake_stack_, bottom, size);
#endif
    if (leaving) {
        setcontext(&to.context_);
    } else {
        swapcontext(&from.context_, &to.context_);
    }
}

// In the context just entered: AddressSanitizer learns the stack it runs on now, and the bounds
// of a host thread's own stack that was just left are kept for the switch back to it.
void Fiber::Arrived() {
#ifdef DMS_FIBER_ASAN
    const void* bottom = nullptr;
    std::size_t size = 0;
    __sanitizer_finish_switch_fiber(fake_stack_, &bottom, &size);
    fake_stack_ = nullptr;
    if (t_left != nullptr && t_left->stack_ == nullptr) {
        t_left->bottom_ = bottom;
        t_left->bottom_size_ = size;
    }
#endif
}

void Fiber::Start() {
    Fiber* self = t_entered;
    self->Arrived();
    self->entry_(self->argument_);
    std::fprintf(stderr, "kernel: a fiber's entry returned\n");
    std::abort();
}

}  // namespace kernel
