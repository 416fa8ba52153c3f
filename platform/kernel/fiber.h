#pragma once
// Execution contexts that share a host thread: each fiber runs on a stack of its own, and a
// switch moves the host thread from the running context to another one. A host thread's own
// context is a Fiber too (the default-constructed kind), filled in when it switches away.
// AddressSanitizer and ThreadSanitizer are told of every switch, and the C++ runtime's
// exception state travels with each context. On x86-64 a switch saves and loads the registers a
// call preserves, with no system call (ucontext's switch sets the signal mask every time).

#if !defined(__x86_64__)
#include <ucontext.h>
#endif

#include <cstddef>

namespace kernel {

class Fiber {
public:
    // A host thread's own context.
    Fiber() = default;
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // Makes a context that calls entry(argument) on [stack, stack + size) when it is first
    // switched to. entry must not return: it leaves with Exit.
    bool Prepare(void* stack, std::size_t size, void (*entry)(void*), void* argument);
    bool prepared() const { return stack_ != nullptr; }

    // Leaves `from` (the context running on this host thread) for `to`; returns once a later
    // switch comes back to `from`, possibly on another host thread.
    static void Switch(Fiber& from, Fiber& to);
    // Leaves `from` for good: its stack may be released once `to` runs.
    [[noreturn]] static void Exit(Fiber& from, Fiber& to);

    // First code of a new context (on x86-64 reached from the start routine the switch returns
    // into).
    static void Start();

private:
    struct ExceptionState {
        void* caught = nullptr;
        unsigned int uncaught = 0;
    };
    static void Jump(Fiber& from, Fiber& to, bool leaving);
    void Arrived();

#if defined(__x86_64__)
    void* sp_ = nullptr;  // saved stack pointer of a context that switched away
#else
    ucontext_t context_{};
#endif
    void* stack_ = nullptr;  // null for a host thread's own context
    std::size_t size_ = 0;
    void (*entry_)(void*) = nullptr;
    void* argument_ = nullptr;
    ExceptionState exceptions_;
    // Sanitizer state: the ThreadSanitizer fiber, AddressSanitizer's fake stack of a context
    // that switched away, and the stack bounds of a host thread's own context as learnt.
    [[maybe_unused]] void* tsan_ = nullptr;
    [[maybe_unused]] void* fake_stack_ = nullptr;
    [[maybe_unused]] const void* bottom_ = nullptr;
    [[maybe_unused]] std::size_t bottom_size_ = 0;
};

}  // namespace kernel
