#include "platform/wire/slirp_wire.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/wire/guest_forward.h"
#include "platform/wire/net_config.h"
#include "platform/wire/slirp_calls.h"

extern "C" {
#include <slirp/libslirp.h>
}

namespace net {
namespace {

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

in_addr InAddr(uint32_t hostOrder) {
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    return a;
}

// The error a bind of 127.0.0.1:port without address reuse meets (0 when the port is free).
int HeldByAnother(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int error = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Set while this host thread runs a poll round: what it changes is seen by its next round.
thread_local bool t_polls = false;

SlirpWire* Self(void* opaque) {
    return static_cast<SlirpWire*>(opaque);
}

ssize_t SendPacket(const void* buf, size_t len, void* opaque) {
    Self(opaque)->Emit(static_cast<const uint8_t*>(buf), len);
    return ssize_t(len);
}

void GuestError(const char*, void*) {}

int64_t ClockNs(void*) {
    return NowNs();
}

void* TimerNewOpaque(SlirpTimerId id, void* cbOpaque, void* opaque) {
    auto timer = std::make_unique<SlirpWire::Timer>(SlirpWire::Timer{int(id), cbOpaque, -1});
    SlirpWire::Timer* raw = timer.get();
    Self(opaque)->timers_.push_back(std::move(timer));
    return raw;
}

void* TimerNew(SlirpTimerCb, void*, void*) {
    return nullptr;  // only the opaque timers are used (config version 4)
}

void TimerFree(void* timer, void* opaque) {
    auto& timers = Self(opaque)->timers_;
    std::erase_if(timers, [timer](const auto& t) { return t.get() == timer; });
}

void TimerMod(void* timer, int64_t expireMs, void* opaque) {
    if (timer != nullptr) {
        static_cast<SlirpWire::Timer*>(timer)->expireMs = expireMs;
        Self(opaque)->loopDue_ = true;
    }
}

void RegisterPollFd(int, void* opaque) {
    Self(opaque)->loopDue_ = true;
}

void UnregisterPollFd(int, void* opaque) {
    Self(opaque)->loopDue_ = true;
}

void Notify(void* opaque) {
    Self(opaque)->Wake();
}

int AddPoll(int fd, int events, void* opaque) {
    if (Self(opaque)->inputPaused_) {
        events &= ~(SLIRP_POLL_IN | SLIRP_POLL_PRI);
        if (events == 0) {
            return -1;  // not polled at all: a hang-up would end every poll at once
        }
    }
    short e = 0;
    e |= (events & SLIRP_POLL_IN) ? POLLIN : 0;
    e |= (events & SLIRP_POLL_OUT) ? POLLOUT : 0;
    e |= (events & SLIRP_POLL_PRI) ? POLLPRI : 0;
    auto* fds = Self(opaque)->pollfds_;
    fds->push_back(pollfd{fd, e, 0});
    return int(fds->size() - 1);
}

int GetRevents(int idx, void* opaque) {
    auto* fds = Self(opaque)->pollfds_;
    if (idx < 0 || size_t(idx) >= fds->size()) {
        return 0;
    }
    const pollfd& polled = (*fds)[size_t(idx)];
    short r = polled.revents;
    // slirp reads a socket that reports an error or a hang-up, also one it did not poll for
    // reading because it has no room for more (a connection whose own end has not read its
    // data), and it cannot read into a full buffer: such an end shows as room to write, and
    // the write meets the error. Until it polls for reading again.
    if (!(polled.events & POLLIN) && (r & (POLLERR | POLLHUP))) {
        r = short((r & ~(POLLERR | POLLHUP)) | (polled.events & POLLOUT));
    }
    int events = 0;
    events |= (r & POLLIN) ? SLIRP_POLL_IN : 0;
    events |= (r & POLLOUT) ? SLIRP_POLL_OUT : 0;
    events |= (r & POLLPRI) ? SLIRP_POLL_PRI : 0;
    events |= (r & POLLERR) ? SLIRP_POLL_ERR : 0;
    events |= (r & POLLHUP) ? SLIRP_POLL_HUP : 0;
    return events;
}

const SlirpCb kCallbacks = {
    .send_packet = SendPacket,
    .guest_error = GuestError,
    .clock_get_ns = ClockNs,
    .timer_new = TimerNew,
    .timer_free = TimerFree,
    .timer_mod = TimerMod,
    .register_poll_fd = RegisterPollFd,
    .unregister_poll_fd = UnregisterPollFd,
    .notify = Notify,
    .init_completed = nullptr,
    .timer_new_opaque = TimerNewOpaque,
};

}  // namespace

SlirpWire::~SlirpWire() {
    Stop();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

bool SlirpWire::Start(const WireConfig& config, Deliver deliver) {
    if (slirp_ != nullptr) {
        return false;
    }
    // slirp writes to host sockets whose peer may have gone: such a write must fail, not end
    // the process.
    ::signal(SIGPIPE, SIG_IGN);
    config_ = config;
    deliver_ = std::move(deliver);
    filter_ = std::make_unique<EgressFilter>(config.hostAlias, config.allowNetwork, config.log);
    if (wake_[0] < 0 && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    SlirpConfig c{};
    c.version = 4;
    c.restricted = 0;
    c.in_enabled = true;
    c.vnetwork = InAddr(config.address & config.mask);
    c.vnetmask = InAddr(config.mask);
    c.vhost = InAddr(config.hostAlias);
    c.in6_enabled = false;
    c.vdhcp_start = InAddr(config.address);
    c.vnameserver = InAddr((config.address & config.mask) | 3);
    c.if_mtu = 1500;
    c.if_mru = 1500;
    c.disable_dns = true;
    {
        std::lock_guard<std::mutex> slirp(slirpLock_);
        slirp_ = slirp_new(&c, &kCallbacks, this);
        if (slirp_ == nullptr) {
            return false;
        }
        bridge_ = std::make_unique<TcpBridge>(
            TcpBridge::Config{config.address, config.hostAlias},
            [this](std::vector<uint8_t> frame) { ToController(std::move(frame)); });
    }
    stop_ = false;
    loopWanted_ = true;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "slirp wire");
        Loop();
    });
    SetPortObserver(this);
    kernel::SetIdleWait(this);
    return true;
}

void SlirpWire::Stop() {
    if (slirp_ == nullptr) {
        return;
    }
    SetPortObserver(nullptr);
    kernel::SetIdleWait(nullptr);
    {
        std::unique_lock<std::mutex> guard(lock_);
        stop_ = true;
        pollers_.notify_all();
        Wake();
        // A firmware thread in the middle of a poll finishes it first.
        pollers_.wait(guard, [this] { return !lent_; });
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // The forward leaves the wire first; a sender that took it before goes on with its own
    // reference, and the last reference, this one or a sender's, deletes it.
    std::shared_ptr<GuestForward> guest;
    {
        std::lock_guard<std::mutex> hold(guestLock_);
        guest.swap(guest_);
    }
    if (guest) {
        guest->Stop();
    }
    {
        std::lock_guard<std::mutex> slirp(slirpLock_);
        bridge_.reset();  // its clients are reset
        slirp_cleanup(slirp_);
        slirp_ = nullptr;
        timers_.clear();
        std::lock_guard<std::mutex> guard(lock_);
        forwards_.clear();
        refused_.clear();
    }
    // The wake-up pipe stays until the wire goes: the stack's side may still call in (a pause
    // ends, a port is released) until the kernel has ended its threads.
}

bool SlirpWire::AddGuestForward(uint32_t address, uint16_t port, uint16_t hostPort) {
    const uint32_t network = config_.address & config_.mask;
    // slirp's own addresses in the network: the host alias and the name server (.3).
    if (slirp_ == nullptr || Guest() || hostPort == 0 || (address & config_.mask) != network ||
        address == config_.address || address == config_.hostAlias || address == (network | 3)) {
        if (config_.log) {
            char text[128];
            std::snprintf(
                text, sizeof text, "net: no device at %u.%u.%u.%u:%u: not on the wire's network\n",
                address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF, port);
            config_.log(text);
        }
        return false;
    }
    auto forward = std::make_shared<GuestForward>(
        GuestForward::Config{address, port, hostPort, config_.log}, slirpLock_, [this] { Wake(); },
        [this](const uint8_t* frame, size_t length) { Emit(frame, length); });
    {
        std::lock_guard<std::mutex> slirp(slirpLock_);
        if (!forward->Install(slirp_)) {
            return false;
        }
    }
    filter_->PassTcp(address, port);
    std::lock_guard<std::mutex> hold(guestLock_);
    guest_ = std::move(forward);
    return true;
}

std::shared_ptr<GuestForward> SlirpWire::Guest() const {
    std::lock_guard<std::mutex> hold(guestLock_);
    return guest_;
}

void SlirpWire::Wake() {
    const char c = 1;
    if (wake_[1] >= 0) {
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    }
}

void SlirpWire::WakePoller() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Nobody blocked in a poll: the next round fills its set afresh and takes the queues.
        if (t_polls || !(loopPolls_ || lent_)) {
            return;
        }
    }
    Wake();
}

void SlirpWire::Pause(bool paused) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (paused_ == paused) {
            return;
        }
        paused_ = paused;
    }
    if (!paused) {
        Wake();  // a poll under way waits without the sockets' input
    }
}

void SlirpWire::Send(const uint8_t* frame, size_t length) {
    if (!filter_ || !filter_->Pass(frame, length)) {
        return;
    }
    if (const std::shared_ptr<GuestForward> guest = Guest();
        guest && !guest->Observe(frame, length)) {
        return;
    }
    // Into the bridge or slirp at once (an answer leaves on its client's socket now, a datagram
    // for the host on its socket), also from a thread that holds the core lock: the wire never
    // waits for that lock while it holds its own. The loop is woken only when slirp opened or
    // closed a socket, moved a timer, or frames were emitted.
    bool due = false;
    {
        std::lock_guard<std::mutex> slirp(slirpLock_);
        if (slirp_ == nullptr) {
            return;
        }
        loopDue_ = false;
        ++framesOut_;
        lastSendNs_ = NowNs();
        if (!bridge_->FromController(frame, length, NowNs() / 1000000)) {
            gate_.Saw(frame, length, NowNs());
            SlirpCallScope scope;
            slirp_input(slirp_, frame, int(length));
        }
        due = loopDue_;
    }
    if (due) {
        WakePoller();
    }
}

// Under slirpLock_ (slirp's callback, or the guest forward's reset).
void SlirpWire::Emit(const uint8_t* frame, size_t length) {
    loopDue_ = true;
    gate_.Saw(frame, length, NowNs());
    std::lock_guard<std::mutex> guard(lock_);
    if (fromSlirp_.size() < kMaxQueued) {
        fromSlirp_.emplace_back(frame, frame + length);
    }
}

// Under slirpLock_ (the bridge's frames).
void SlirpWire::ToController(std::vector<uint8_t> frame) {
    loopDue_ = true;
    std::lock_guard<std::mutex> guard(lock_);
    if (fromSlirp_.size() < kMaxQueued) {
        fromSlirp_.push_back(std::move(frame));
    }
}

void SlirpWire::Loop() {
    std::vector<pollfd> fds;
    int64_t yieldingSinceNs = -1;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            pollers_.wait(guard, [this] { return stop_ || (loopWanted_ && !lent_); });
            if (stop_) {
                return;
            }
        }
        // While the firmware sends, it is busy with input it has: this thread lets it go idle
        // and poll itself (input then reaches the thread that answers it without a hand-off
        // between host threads), and polls only once it has sent nothing for kYield, or has
        // been let for kLongestYield.
        const int64_t nowNs = NowNs();
        int64_t sentNs = 0;
        {
            std::lock_guard<std::mutex> slirp(slirpLock_);
            sentNs = lastSendNs_;
        }
        if (yieldingSinceNs < 0) {
            yieldingSinceNs = nowNs;
        }
        const int64_t untilNs =
            std::min(sentNs + std::chrono::nanoseconds(kYield).count(),
                     yieldingSinceNs + std::chrono::nanoseconds(kLongestYield).count());
        if (nowNs < untilNs) {
            std::unique_lock<std::mutex> guard(lock_);
            if (pollers_.wait_for(guard, std::chrono::nanoseconds(untilNs - nowNs),
                                  [this] { return stop_ || lent_ || !loopWanted_; })) {
                yieldingSinceNs = -1;
            }
            continue;
        }
        yieldingSinceNs = -1;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stop_ || !loopWanted_ || lent_) {
                continue;
            }
            loopPolls_ = true;
        }
        const bool going = PollOnce(fds, Deadline::max());
        {
            std::lock_guard<std::mutex> guard(lock_);
            loopPolls_ = false;
            pollers_.notify_all();
        }
        if (!going) {
            return;
        }
    }
}

bool SlirpWire::Wait(Deadline until) {
    if (HoldsCoreLock()) {
        return false;  // a round ends in hand-overs to the stack's side, which take that lock
    }
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (stop_ || slirp_ == nullptr) {
            return false;
        }
        loopWanted_ = false;
        if (loopPolls_) {
            // The wire's thread polls: it stops after this round.
            Wake();
            pollers_.wait(guard, [this] { return stop_ || !loopPolls_; });
            if (stop_) {
                return false;
            }
        }
        if (std::exchange(interrupted_, false)) {
            return true;  // the kernel wants this thread back already
        }
        lent_ = true;
    }
    thread_local std::vector<pollfd> fds;
    PollOnce(fds, until);
    std::lock_guard<std::mutex> guard(lock_);
    lent_ = false;
    interrupted_ = false;
    if (stop_ || loopWanted_) {
        pollers_.notify_all();
    }
    return true;
}

void SlirpWire::Interrupt() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        interrupted_ = true;
    }
    WakePoller();
}

void SlirpWire::Unattended() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!loopWanted_) {
        loopWanted_ = true;
        pollers_.notify_all();
    }
}

bool SlirpWire::PollOnce(std::vector<pollfd>& fds, Deadline until) {
    t_polls = true;
    struct Polling {
        ~Polling() { t_polls = false; }
    } polling;
    fds.clear();
    fds.push_back(pollfd{wake_[0], POLLIN, 0});
    uint32_t timeout = 1000;
    bool paused = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        paused = paused_;
    }
    size_t bridgeFrom = 0;
    {
        std::lock_guard<std::mutex> slirp(slirpLock_);
        inputPaused_ = paused;
        pollfds_ = &fds;
        slirp_pollfds_fill(slirp_, &timeout, AddPoll, this);
        const int64_t nowNs = NowNs();
        timeout = gate_.Timeout(timeout, SlirpConnections(), nowNs);
        const int64_t nowMs = nowNs / 1000000;
        bridgeFrom = fds.size();
        const int64_t bridgeDue = bridge_->Fill(fds, paused, nowMs);
        if (bridgeDue != INT64_MAX) {
            timeout = uint32_t(std::clamp<int64_t>(bridgeDue - nowMs, 0, timeout));
        }
        for (const auto& t : timers_) {
            if (t->expireMs >= 0) {
                timeout = uint32_t(std::clamp<int64_t>(t->expireMs - nowMs, 0, timeout));
            }
        }
    }
    // Datagrams already read ahead make this round's poll needless; frames slirp emitted (their
    // wake-up may have come before this round) make it a look without waiting.
    const bool ahead = MarkReadAhead(fds);
    bool queued = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        queued = !fromSlirp_.empty();
        if (!refused_.empty()) {
            const int64_t left = retryAtMs_ - NowNs() / 1000000;
            timeout = uint32_t(std::clamp<int64_t>(left, 0, timeout));
        }
    }
    int64_t waitNs = queued ? 0 : int64_t(timeout) * 1000000;
    if (until != Deadline::max()) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            until - std::chrono::steady_clock::now());
        waitNs = std::clamp<int64_t>(left.count(), 0, waitNs);
    }
    const timespec wait{time_t(waitNs / 1000000000), long(waitNs % 1000000000)};
    const int ready = ahead ? 1 : ::ppoll(fds.data(), fds.size(), &wait, nullptr);
    if (fds[0].revents & POLLIN) {
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stop_) {
            return false;
        }
    }
    std::vector<TcpBridge::Question> questions;
    {
        std::lock_guard<std::mutex> slirp(slirpLock_);
        pollfds_ = &fds;
        {
            // A failed poll left no results to answer slirp's calls from.
            SlirpCallScope scope(ready < 0 ? nullptr : &fds);
            slirp_pollfds_poll(slirp_, ready < 0, GetRevents, this);
        }
        SlirpCallScope scope;
        const int64_t nowMs = NowNs() / 1000000;
        std::vector<Timer> due;
        for (const auto& t : timers_) {
            if (t->expireMs >= 0 && t->expireMs <= nowMs) {
                t->expireMs = -1;
                due.push_back(*t);
            }
        }
        for (const Timer& t : due) {
            slirp_handle_timer(slirp_, SlirpTimerId(t.id), t.opaque);
        }
        pollfds_ = nullptr;
        bridge_->Serve(fds, bridgeFrom, nowMs);
        questions = bridge_->TakeQuestions();
    }
    if (!questions.empty()) {
        // The kernel may take its time over them: the controller's sends go on meanwhile.
        TcpBridge::Ask(questions);
        std::lock_guard<std::mutex> slirp(slirpLock_);
        bridge_->Answered(questions, NowNs() / 1000000);
    }
    std::deque<std::vector<uint8_t>> out;
    {
        std::lock_guard<std::mutex> guard(lock_);
        out.swap(fromSlirp_);
        framesIn_ += out.size();
    }
    // The hand-over, with none of the wire's locks held: the MAC's receive side is the stack's,
    // under the core lock.
    for (const auto& frame : out) {
        deliver_(frame.data(), frame.size());
    }
    RetryRefused();
    return true;
}

void SlirpWire::Forward(bool udp, uint16_t port, bool add) {
    const uint16_t hostPort = ShiftedPort(port);
    if (hostPort == 0) {
        return;
    }
    const std::pair<bool, uint16_t> key{udp, port};
    char text[192] = {};
    {
        // The stack's side (a port bound or released) and the rounds' retries meet here: the
        // forward and its record change together.
        std::lock_guard<std::mutex> slirp(slirpLock_);
        if (slirp_ == nullptr) {
            return;
        }
        bool known = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            known = forwards_.count(key) != 0;
        }
        int result = 0;
        int cause = 0;
        if (add) {
            if (known) {
                return;
            }
            // slirp binds a forwarded UDP port with SO_REUSEADDR: a program holding the port
            // the same way would share it silently and take the requests.
            cause = udp ? HeldByAnother(hostPort) : 0;
            if (cause == 0 && udp) {
                errno = 0;
                result = slirp_add_hostfwd(slirp_, udp, InAddr(0x7F000001), hostPort,
                                           InAddr(config_.address), port);
                cause = result != 0 ? (errno != 0 ? errno : EADDRINUSE) : 0;
            } else if (cause == 0) {
                cause = bridge_->Listen(port, hostPort);
                result = cause != 0 ? -1 : 0;
            } else {
                result = -1;
            }
        } else if (known && udp) {
            slirp_remove_hostfwd(slirp_, udp, InAddr(0x7F000001), hostPort);
        } else if (known) {
            bridge_->Unlisten(port);
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (!add) {
            forwards_.erase(key);
            refused_.erase(key);
        } else if (result == 0) {
            forwards_[key] = hostPort;
            if (refused_.erase(key) != 0) {
                std::snprintf(text, sizeof text,
                              "net: forwarding %s port %u from 127.0.0.1:%u now\n",
                              udp ? "UDP" : "TCP", port, hostPort);
            }
        } else if (refused_.insert(key).second) {
            if (refused_.size() == 1) {
                retryAtMs_ = NowNs() / 1000000 + kRetryMs;
            }
            std::snprintf(text, sizeof text,
                          "net: cannot forward %s port %u from 127.0.0.1:%u: %s (tried again "
                          "every %d s)\n",
                          udp ? "UDP" : "TCP", port, hostPort, std::strerror(cause),
                          int(kRetryMs / 1000));
        }
    }
    if (text[0] != '\0' && config_.log) {
        config_.log(text);
    }
    Wake();
}

void SlirpWire::RetryRefused() {
    std::vector<std::pair<bool, uint16_t>> due;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const int64_t nowMs = NowNs() / 1000000;
        if (refused_.empty() || nowMs < retryAtMs_) {
            return;
        }
        retryAtMs_ = nowMs + kRetryMs;
        due.assign(refused_.begin(), refused_.end());
    }
    for (const auto& [udp, port] : due) {
        Forward(udp, port, true);
    }
}

void SlirpWire::PortBound(bool udp, uint16_t port) {
    Forward(udp, port, true);
}

void SlirpWire::PortReleased(bool udp, uint16_t port) {
    Forward(udp, port, false);
}

uint64_t SlirpWire::FramesOut() const {
    std::lock_guard<std::mutex> slirp(slirpLock_);
    return framesOut_;
}

uint64_t SlirpWire::FramesIn() const {
    std::lock_guard<std::mutex> guard(lock_);
    return framesIn_;
}

uint64_t SlirpWire::Dropped() const {
    return filter_ ? filter_->Dropped() : 0;
}

uint16_t SlirpWire::ForwardedPort(bool udp, uint16_t port) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = forwards_.find({udp, port});
    return it == forwards_.end() ? 0 : it->second;
}

}  // namespace net
