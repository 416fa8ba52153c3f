#pragma once
// The Ethernet wire: libslirp (user-mode NAT) on a host helper thread. Frames the MAC sends go
// through the egress filter into slirp; slirp's frames go to the MAC's receive side. Every port
// a socket of the stack binds is forwarded from 127.0.0.1 (port + the port offset): a UDP port
// by slirp, a TCP port by the wire's TCP bridge (tcp_bridge.h), whose relays carry each client's
// connection to the controller and its end as the controller's stack decides it. slirp is called
// only under the wire's own lock and never from its own callbacks: what it emits meanwhile is
// queued, and every queue is bounded.
//
// Locks, each taken only after those before it, never the other way:
//   lwIP's core lock (the caller's, if any) -> slirpLock_ -> lock_ and the leaf locks that
//   slirp's calls take (the guest forward's, slirp_calls.cpp's).
//   guestLock_ is a leaf too, held only to take or drop the guest forward.
// The wire takes the core lock only through what it hands over to the stack's side (the frames
// to the MAC), and hands over only with none of its own locks held. A thread holding slirpLock_ or
// lock_ makes no kernel call, so no firmware thread is switched out while it holds one.
//
// The wire is the kernel's idle input source: while the kernel is idle, the last firmware
// thread to block polls slirp's sockets itself (one poller at a time), so that a request reaches
// the thread that answers it without a second host thread's wake-up. The wire's own thread
// polls only while no firmware thread does, and while the firmware sends it leaves the polling
// to the firmware's next idle moment (a client pipelining requests is then fed by the thread
// that answers it, a whole round at a time, not by a hand-off every few answers).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/net/stack_core.h"
#include "platform/wire/egress_filter.h"
#include "platform/wire/guest_forward.h"
#include "platform/wire/slirp_calls.h"
#include "platform/wire/slirp_timer_gate.h"
#include "platform/wire/tcp_bridge.h"

struct Slirp;
struct pollfd;

namespace net {

struct WireConfig {
    uint32_t address = 0x0A00020F;  // the controller (host order)
    uint32_t mask = 0xFFFFFF00;
    uint32_t hostAlias = 0x0A000202;  // the gateway: reaches the host's loopback
    int portOffset = 0;
    bool allowNetwork = false;
    std::function<void(const std::string&)> log;  // report lines (egress drops, forward failures)
};

class SlirpWire : public PortObserver, public kernel::IdleWait {
public:
    // Frames slirp emits queued between rounds. One round can emit what every connection's
    // window lets slirp send of what it has read (many windows of 64 KiB): a smaller bound drops
    // frames, a datagram among them lost for good.
    static constexpr size_t kMaxQueued = 4096;
    using Deliver = std::function<void(const uint8_t* frame, size_t length)>;

    SlirpWire() = default;
    ~SlirpWire() override;
    SlirpWire(const SlirpWire&) = delete;
    SlirpWire& operator=(const SlirpWire&) = delete;

    // Starts slirp and its thread; deliver gets slirp's frames (from the thread that polls,
    // without the wire's locks: it may take the core lock).
    bool Start(const WireConfig& config, Deliver deliver);
    void Stop();
    // After Start, before the controller's frames flow: a device at address:port inside the
    // wire's network whose connections reach 127.0.0.1:hostPort (guest_forward.h). False, with
    // a log line, when the address is not one the wire's network can give a device.
    bool AddGuestForward(uint32_t address, uint16_t port, uint16_t hostPort);

    // From the MAC (any thread, never from slirp's callbacks; with or without the core lock): a
    // frame to send. Goes into slirp at once under slirpLock_, held only briefly by others.
    // Never waits on the kernel.
    void Send(const uint8_t* frame, size_t length);

    // From the MAC (any thread, the MAC's lock held: takes lock_ only): while paused, slirp
    // reads nothing from its host sockets, so it sends the MAC no new data; the host's kernel
    // holds what comes meanwhile (a TCP sender's window shuts). What slirp has read already
    // still goes.
    void Pause(bool paused);

    // From the stack's side (firmware threads, with or without the core lock): the forward is
    // made or removed under slirpLock_.
    void PortBound(bool udp, uint16_t port) override;
    void PortReleased(bool udp, uint16_t port) override;

    // The idle input source (kernel::IdleWait): one poll of slirp's sockets, served. Interrupt
    // and Unattended take lock_ only.
    bool Wait(Deadline until) override;
    void Interrupt() override;
    void Unattended() override;

    uint64_t FramesOut() const;  // passed the filter into slirp
    uint64_t FramesIn() const;   // delivered to the MAC
    uint64_t Dropped() const;    // by the filter
    // Host port of a forward (0 when none).
    uint16_t ForwardedPort(bool udp, uint16_t port) const;

    // slirp callbacks (under slirpLock_).
    struct Timer {
        int id;
        void* opaque;
        int64_t expireMs;
    };
    void Emit(const uint8_t* frame, size_t length);
    // The bridge's frames (under slirpLock_).
    void ToController(std::vector<uint8_t> frame);
    void Wake();
    // Wakes a poll under way on another host thread (none: nothing to do).
    void WakePoller();
    std::vector<std::unique_ptr<Timer>> timers_;  // (slirpLock_)
    std::vector<::pollfd>* pollfds_ = nullptr;    // (slirpLock_)
    bool loopDue_ = false;      // (slirpLock_) the loop has to run again: sockets, timers, frames
    bool inputPaused_ = false;  // (slirpLock_) this round polls no socket for input

private:
    void Loop();
    // One round of the poll loop on the caller's descriptor list: slirp's sockets and timers,
    // the queued frames in and out. False when the wire stops.
    bool PollOnce(std::vector<::pollfd>& fds, Deadline until);
    // The wire's thread polls once the firmware has sent nothing for kYield (it is idle, or busy
    // with something else), or after kLongestYield of sends.
    static constexpr std::chrono::milliseconds kYield{2};
    static constexpr std::chrono::milliseconds kLongestYield{25};
    void Forward(bool udp, uint16_t port, bool add);
    // A forward refused because its host port was taken is tried again every kRetryMs until it
    // is made (a connection of another program lingering in TIME-WAIT on the port holds it for a
    // minute, whatever options the listener sets) or the controller releases the port.
    void RetryRefused();
    static constexpr int64_t kRetryMs = 2000;

    WireConfig config_;
    Deliver deliver_;
    // The wire's lock: around every call into slirp (and so every callback of slirp's).
    mutable std::mutex slirpLock_;
    std::unique_ptr<EgressFilter> filter_;
    // The controller's TCP ports on the host (under slirpLock_).
    std::unique_ptr<TcpBridge> bridge_;
    // The guest forward (calls slirp under slirpLock_): senders take a reference under
    // guestLock_, a leaf held only for that, and use it without the lock; Stop takes the forward
    // out under it, so it is deleted only once no sender uses it.
    mutable std::mutex guestLock_;
    std::shared_ptr<GuestForward> guest_;
    std::shared_ptr<GuestForward> Guest() const;
    SlirpTimerGate gate_;
    Slirp* slirp_ = nullptr;  // set and cleared under slirpLock_
    // The queues and who polls: held briefly, and nothing else is taken under it.
    mutable std::mutex lock_;
    std::deque<std::vector<uint8_t>> fromSlirp_;
    // (written under slirpLock_ and lock_, read under either)
    std::map<std::pair<bool, uint16_t>, uint16_t> forwards_;
    std::set<std::pair<bool, uint16_t>> refused_;  // (lock_) forwards to try again
    int64_t retryAtMs_ = 0;                        // (lock_) when, on the monotonic clock
    int wake_[2] = {-1, -1};
    bool stop_ = false;
    // Who polls (lock_): the wire's thread while loopWanted_ and no firmware thread polls.
    bool loopWanted_ = true;
    bool loopPolls_ = false;
    bool lent_ = false;         // a firmware thread polls
    bool interrupted_ = false;  // the kernel wants the polling firmware thread back
    bool paused_ = false;       // the MAC asked for a pause
    std::condition_variable pollers_;
    uint64_t framesOut_ = 0;  // (slirpLock_)
    int64_t lastSendNs_ = 0;  // (slirpLock_) the firmware's last frame, monotonic
    uint64_t framesIn_ = 0;   // (lock_)
    std::thread thread_;
};

}  // namespace net
