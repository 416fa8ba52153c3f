#include "platform/net/stack_core.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel.h"

extern "C" {
#include "lwip/opt.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcpip.h"
#include "lwip/timeouts.h"
}

namespace net {
namespace {

std::once_flag g_started;
thread_local std::vector<std::function<void()>> t_wakes;
thread_local int t_depth = 0;
// Set on lwIP's own thread.
thread_local bool t_lwipThread = false;
// lwIP's TCP timer runs only when called outside lwIP's thread (tests on the stepped clock).
std::atomic<bool> g_steppedTcpTimer{false};
std::atomic<PortObserver*> g_observer{nullptr};

// lwIP's thread sleeps as long as sys_timeouts_sleeptime() says. Its cyclic timers include
// IGMP's and MLD's of 100 ms, which have nothing to do here (IPv4 without groups), and timers
// of a second that count their calls (ARP ages, reassembly): without a TCP connection the
// thread sleeps at least a second, so it wakes once a second instead of ten times; with one,
// TCP's timer keeps its period. Defined here, the function is the one lwIP's thread calls.
constexpr u32_t kIdleSleepMs = 1000;
constexpr u32_t kLateMs = 10;  // a timer armed this much before the thread wakes wakes it
std::atomic<bool> g_sleeps_forever{false};
std::atomic<u32_t> g_wakes_at{0};

// On the real-time clock the kernel's idle chore runs lwIP's timers with the clock's own
// wake-ups, and renews a lease each time: while it holds, lwIP's thread (without a TCP
// connection, whose timer keeps its period there) sleeps until the lease ends. A clock that
// stops (the end of a boot) leaves lwIP's thread its timers within the lease.
constexpr auto kLease = std::chrono::seconds(60);
std::atomic<std::int64_t> g_lease_end_ns{0};  // none yet: the steady clock starts at boot

std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

u32_t LwipSleeptime() {
    using Fn = u32_t (*)();
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "sys_timeouts_sleeptime"));
    return real != nullptr ? real() : SYS_TIMEOUTS_SLEEPTIME_INFINITE;
}

bool TcpWantsTimer() {
    return tcp_active_pcbs != nullptr || tcp_tw_pcbs != nullptr;
}

void NoOp(void*) {}

// Under the core lock, as it is let go: a timer armed meanwhile (TCP's, by a connection that
// arrived) that is due before lwIP's thread would wake wakes it now.
void WakeForEarlierTimer() {
    if (!TcpWantsTimer()) {
        return;
    }
    const u32_t sleep = LwipSleeptime();
    if (sleep == SYS_TIMEOUTS_SLEEPTIME_INFINITE) {
        return;
    }
    const u32_t due = sys_now() + sleep;
    if (g_sleeps_forever.load(std::memory_order_relaxed) ||
        int32_t(g_wakes_at.load(std::memory_order_relaxed) - (due + kLateMs)) > 0) {
        g_sleeps_forever.store(false, std::memory_order_relaxed);
        g_wakes_at.store(due, std::memory_order_relaxed);
        tcpip_try_callback(NoOp, nullptr);
    }
}

// A host thread's wait for something run on lwIP's thread.
struct Passage {
    std::mutex m;
    std::condition_variable cv;
    bool passed = false;

    static void Pass(void* arg) {
        auto* p = static_cast<Passage*>(arg);
        std::lock_guard<std::mutex> guard(p->m);
        p->passed = true;
        p->cv.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return passed; });
    }
};

}  // namespace

void StartStack() {
    std::call_once(g_started, [] {
        std::srand(unsigned(std::time(nullptr)));
        Passage ready;
        kernel::SetIdleChore(&ServeTimers);
        tcpip_init(
            [](void* arg) {
                pthread_setname_np(pthread_self(), "lwIP");  // lwIP's timer thread
                t_lwipThread = true;
                Passage::Pass(arg);
            },
            &ready);
        ready.Wait();
    });
}

void WaitForStackThread() {
    StartStack();
    Passage barrier;
    if (tcpip_callback(&Passage::Pass, &barrier) == ERR_OK) {
        barrier.Wait();
    }
}

CoreLock::CoreLock() {
    StartStack();
    LOCK_TCPIP_CORE();
    ++t_depth;
}

CoreLock::~CoreLock() {
    kernel::NoUnwindScope no_unwind;  // the wakes call the kernel
    if (t_depth == 1) {
        WakeForEarlierTimer();
    }
    --t_depth;
    UNLOCK_TCPIP_CORE();
    if (t_depth == 0 && !t_wakes.empty()) {
        std::vector<std::function<void()>> wakes;
        wakes.swap(t_wakes);
        for (auto& fn : wakes) {
            fn();
        }
    }
}

std::chrono::steady_clock::time_point ServeTimers() {
    CoreLock core;
    sys_check_timeouts();
    const auto now = std::chrono::steady_clock::now();
    g_lease_end_ns.store(std::chrono::nanoseconds((now + kLease).time_since_epoch()).count(),
                         std::memory_order_relaxed);
    // As lwIP's own thread without a connection: once a second at most, not at IGMP's and
    // MLD's 100 ms (a TCP connection's timer is lwIP's thread's, with or without a lease).
    const u32_t sleep = LwipSleeptime();
    return sleep == SYS_TIMEOUTS_SLEEPTIME_INFINITE
               ? now + kLease
               : now + std::chrono::milliseconds(std::max(sleep, kIdleSleepMs));
}

bool HoldsCoreLock() {
    return t_depth > 0;
}

void Wake(std::function<void()> fn) {
    if (t_depth > 0 && kernel::CurrentContext() != kernel::Context::kOutside) {
        t_wakes.push_back(std::move(fn));
        return;
    }
    fn();
}

void EndOfBoot() {
    {
        CoreLock core;
        ForgetDhcpClients();
        ForgetTcpSockets();
        ForgetUdpSockets();
        ForgetInstances();
        ForgetPools();
    }
    FreeRetiredInstances();
}

void StepTcpTimer(bool stepped) {
    g_steppedTcpTimer.store(stepped);
}

void RunTcpTimer() {
    CoreLock core;
    tcp_tmr();
}

void SetPortObserver(PortObserver* observer) {
    g_observer.store(observer);
}

void NotifyPortBound(bool udp, uint16_t port) {
    if (PortObserver* o = g_observer.load()) {
        o->PortBound(udp, port);
    }
}

void NotifyPortReleased(bool udp, uint16_t port) {
    if (PortObserver* o = g_observer.load()) {
        o->PortReleased(udp, port);
    }
}

}  // namespace net

// lwIP's TCP timer (every 250 ms while a connection is open), called by lwIP's thread or the idle
// chore; on the stepped clock only RunTcpTimer's calls run it. Defined here, the function is the
// one lwIP's timer calls (through the symbol).
extern "C" void tcp_tmr(void) {
    if (net::t_lwipThread && net::g_steppedTcpTimer.load()) {
        return;
    }
    using Fn = void (*)();
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "tcp_tmr"));
    if (real != nullptr) {
        real();
    }
}

// Called by lwIP's thread, under the core lock, before it sleeps.
extern "C" u32_t sys_timeouts_sleeptime(void) {
    u32_t sleep = net::LwipSleeptime();
    // 0 (a timer due) is kept: lwIP's thread runs its timers only then or when a sleep ends.
    if (sleep != 0 && !net::TcpWantsTimer()) {
        const std::int64_t leaseMs =
            (net::g_lease_end_ns.load(std::memory_order_relaxed) - net::SteadyNs()) / 1000000;
        if (leaseMs > 0 && sleep != SYS_TIMEOUTS_SLEEPTIME_INFINITE) {
            sleep = std::max(sleep, u32_t(leaseMs));
        } else if (sleep < net::kIdleSleepMs) {
            sleep = net::kIdleSleepMs;
        }
    }
    net::g_sleeps_forever.store(sleep == SYS_TIMEOUTS_SLEEPTIME_INFINITE,
                                std::memory_order_relaxed);
    net::g_wakes_at.store(sys_now() + sleep, std::memory_order_relaxed);
    return sleep;
}
