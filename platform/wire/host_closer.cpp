#include "platform/wire/host_closer.h"

#include <netinet/in.h>
// The host header redefines lwIP's TCP_MSS; keep lwIP's value for the code compiled after it.
#pragma push_macro("TCP_MSS")
#include <netinet/tcp.h>
#pragma pop_macro("TCP_MSS")
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/wire/client_progress.h"

namespace net {
namespace {

// Whether a host connection closed in order still has octets on their way to its client. One
// whose connection has ended (its client reset it) has none, though its send queue's count
// still tells what was never acknowledged.
bool StillSending(int fd) {
    const std::optional<uint64_t> unsent = UnsentOctets(fd);
    if (!unsent || *unsent == 0) {
        return false;  // the usual case: one call
    }
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
           info.tcpi_state != TCP_CLOSE;
}

}  // namespace

void HostCloser::CloseWithReset(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

HostCloser::HostCloser() {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "host closer");
        {
            std::lock_guard<std::mutex> hold(lock_);
            started_ = true;
        }
        wake_.notify_all();
        Run();
    });
    // Running before the caller goes on: it may next take every descriptor the process may
    // have (the thread's start then finds none for what it needs).
    std::unique_lock<std::mutex> lock(lock_);
    wake_.wait(lock, [this] { return started_; });
}

HostCloser::~HostCloser() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    for (const Handed& h : handed_) {
        if (h.reset) {
            CloseWithReset(h.fd);
        } else {
            ::close(h.fd);
        }
    }
}

void HostCloser::Close(int fd, bool reset) {
    bool first;
    {
        std::lock_guard<std::mutex> hold(lock_);
        first = handed_.empty();
        handed_.push_back(Handed{fd, reset});
    }
    if (first) {
        wake_.notify_one();
    }
}

uint64_t HostCloser::Closed() const {
    std::lock_guard<std::mutex> hold(lock_);
    return closed_;
}

size_t HostCloser::Lingering() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lingeringCount_;
}

size_t HostCloser::Pending() const {
    std::lock_guard<std::mutex> hold(lock_);
    return handed_.size() + working_;
}

void HostCloser::Run() {
    using Clock = std::chrono::steady_clock;
    std::vector<int> lingering;  // this thread's own
    std::vector<Handed> batch;
    Clock::time_point checked = Clock::now();
    std::unique_lock<std::mutex> lock(lock_);
    while (!stop_) {
        const auto wanted = [this] { return stop_ || !handed_.empty(); };
        if (lingering.empty()) {
            wake_.wait(lock, wanted);
        } else {
            wake_.wait_until(lock, checked + std::chrono::milliseconds(kCheckMs), wanted);
        }
        if (stop_) {
            break;
        }
        batch.swap(handed_);
        working_ = batch.size();
        lock.unlock();
        const bool wasLingering = !lingering.empty();
        uint64_t closed = 0;
        for (const Handed& h : batch) {
            if (h.reset) {
                CloseWithReset(h.fd);
                ++closed;
            } else if (lingering.size() < kMaxLingering && StillSending(h.fd)) {
                lingering.push_back(h.fd);
            } else {
                ::close(h.fd);
                ++closed;
            }
        }
        batch.clear();
        if (!lingering.empty()) {
            const Clock::time_point now = Clock::now();
            if (!wasLingering) {
                checked = now;  // a first one waits a whole period
            } else if (now - checked >= std::chrono::milliseconds(kCheckMs)) {
                checked = now;
                std::erase_if(lingering, [&closed](int fd) {
                    if (StillSending(fd)) {
                        return false;
                    }
                    ::close(fd);
                    ++closed;
                    return true;
                });
            }
        }
        // Closes handed over meanwhile wait for the next batch: under load the poller then
        // hands over without waking this thread for each one.
        std::this_thread::sleep_for(std::chrono::microseconds(kBatchUs));
        lock.lock();
        working_ = 0;
        closed_ += closed;
        lingeringCount_ = lingering.size();
    }
    lock.unlock();
    for (const int fd : lingering) {
        ::close(fd);
    }
}

}  // namespace net
