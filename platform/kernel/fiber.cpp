#include "platform/kernel/fiber.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

#if defined(__x86_64__)
// Saves the callee-saved registers, MXCSR and the x87 control word on the running stack, stores
// the stack pointer at *save and continues on the stack `load` (a stack saved the same way, or
// one that Prepare laid out to return into dms_fiber_start).
extern "C" void dms_fiber_switch(void** save, void* load);
extern "C" void dms_fiber_start();
extern "C" void dms_fiber_run();
asm(R"(
    .pushsection .text
    .globl dms_fiber_switch
    .type dms_fiber_switch, @function
    .p2align 4
dms_fiber_switch:
    .cfi_startproc
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $16, %rsp
    stmxcsr 8(%rsp)
    fnstcw 12(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr 8(%rsp)
    fldcw 12(%rsp)
    addq $16, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size dms_fiber_switch, .-dms_fiber_switch

    .globl dms_fiber_start
    .type dms_fiber_start, @function
    .p2align 4
dms_fiber_start:
    .cfi_startproc
    .cfi_undefined rip
    andq $-16, %rsp
    call dms_fiber_run
    ud2
    .cfi_endproc
    .size dms_fiber_start, .-dms_fiber_start
    .popsection
)");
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
#if defined(__x86_64__)
    constexpr std::size_t kFrame = 10 * sizeof(void*);  // what dms_fiber_switch pops, and more
    if (stack == nullptr || size < 2 * kFrame) {
        return false;
    }
    // From the top: a null return address, the start routine for the switch's return, six
    // registers (zero), then MXCSR and the x87 control word at their defaults.
    auto top = (reinterpret_cast<std::uintptr_t>(stack) + size) & ~std::uintptr_t{15};
    auto* words = reinterpret_cast<void**>(top);
    *--words = nullptr;
    *--words = reinterpret_cast<void*>(&dms_fiber_start);
    for (int i = 0; i < 6; ++i) {
        *--words = nullptr;
    }
    words -= 2;
    std::uint32_t controls[4] = {0, 0, 0x1F80, 0x037F};
    std::memcpy(words, controls, sizeof controls);
    sp_ = words;
#else
    if (stack == nullptr || getcontext(&context_) != 0) {
        return false;
    }
    context_.uc_stack.ss_sp = stack;
    context_.uc_stack.ss_size = size;
    context_.uc_link = nullptr;
    makecontext(&context_, &Fiber::Start, 0);
#endif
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
#if defined(__x86_64__)
    static_cast<void>(leaving);  // a context left for good is simply never switched to again
    dms_fiber_switch(&from.sp_, to.sp_);
#else
    if (leaving) {
        setcontext(&to.context_);
    } else {
        swapcontext(&from.context_, &to.context_);
    }
#endif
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

#if defined(__x86_64__)
}  // namespace kernel

extern "C" void dms_fiber_run() {
    kernel::Fiber::Start();
}

namespace kernel {
#endif

void Fiber::Start() {
    Fiber* self = t_entered;
    self->Arrived();
    self->entry_(self->argument_);
    std::fprintf(stderr, "kernel: a fiber's entry returned\n");
    std::abort();
}

}  // namespace kernel
