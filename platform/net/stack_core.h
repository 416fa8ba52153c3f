#pragma once
// The lwIP core shared by every IP instance: started once per process (its thread is a host
// helper), one lock (lwIP's core lock) around every call into it, and the wakes that a firmware
// thread holding the lock must not make until it lets go (a kernel call may hand the baton to a
// thread that then waits for the lock).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

struct NX_IP;

namespace net {

// Starts lwIP's thread on first use; later calls return at once.
void StartStack();

// Returns once lwIP's thread has run everything posted to it before (a host thread, without the
// core lock).
void WaitForStackThread();

// Holds lwIP's core lock; on release runs the wakes queued meanwhile.
class CoreLock {
public:
    CoreLock();
    ~CoreLock();
    CoreLock(const CoreLock&) = delete;
    CoreLock& operator=(const CoreLock&) = delete;
};

// The kernel's idle chore (kernel::SetIdleChore, set by StartStack): runs lwIP's timers that are
// due and returns when the next one is, a second on at the earliest; meanwhile lwIP's own thread
// sleeps longer (see the lease in stack_core.cpp).
std::chrono::steady_clock::time_point ServeTimers();

// On the stepped clock (true) lwIP's TCP timer no longer runs on lwIP's own thread in real time:
// it runs at RunTcpTimer, which the stepped clock's user calls every 250 ms of its ticks.
void StepTcpTimer(bool stepped);
// lwIP's TCP timer once (its fast timer; the slow one at every second call), from a host thread.
void RunTcpTimer();

// True while the calling thread holds the core lock.
bool HoldsCoreLock();

// Runs fn now when called from a host helper thread; from a firmware thread it runs when the
// thread's core lock is released. fn may only make non-blocking kernel calls.
void Wake(std::function<void()> fn);

// Host side, after a boot's kernel has gone: drops every interface, socket and listener the
// boot made (lwIP itself keeps running for the next boot). Their NX records may be reused.
void EndOfBoot();
// Per kind, under the core lock (each file keeps its own registry).
void ForgetInstances();
// Outside the core lock, after ForgetInstances: returns once lwIP's thread has run what was
// posted to it before, the frees of the instances among it, and frees those it could not take.
void FreeRetiredInstances();
void ForgetUdpSockets();
void ForgetTcpSockets();
void ForgetPools();  // the packet records of every pool not deleted
void ForgetDhcpClients();

// Told whenever a port is bound or released by a socket of any instance (the wire forwards it
// from the host). Called from firmware threads, without the core lock.
struct PortObserver {
    virtual ~PortObserver() = default;
    virtual void PortBound(bool udp, uint16_t port) = 0;
    virtual void PortReleased(bool udp, uint16_t port) = 0;
};
void SetPortObserver(PortObserver* observer);
void NotifyPortBound(bool udp, uint16_t port);
void NotifyPortReleased(bool udp, uint16_t port);

}  // namespace net
