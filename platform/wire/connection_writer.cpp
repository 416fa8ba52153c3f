#include "platform/wire/connection_writer.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

namespace net {
namespace {

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// After its last piece of work the writer looks for more this long before it sleeps: the next
// answer of a busy manager mostly comes within it.
constexpr auto kLinger = std::chrono::microseconds(300);

}  // namespace

ConnectionWriter& ConnectionWriter::Get() {
    static ConnectionWriter writer;
    return writer;
}

ConnectionWriter::~ConnectionWriter() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    work_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

ssize_t ConnectionWriter::Send(int fd, const void* data, size_t length) {
    if (length == 0) {
        return 0;
    }
    size_t direct = 0;
    {
        std::unique_lock<std::mutex> lock(lock_);
        Queue* queue = &Entry(fd);
        if (queue->error != 0) {
            errno = queue->error;
            return -1;
        }
        if (queue->octets >= kMaxQueued) {
            queue->refused = true;
            errno = EAGAIN;
            return -1;
        }
        // What the queue has room for is taken; the sender keeps the rest, as with the kernel.
        length = std::min(length, kMaxQueued - queue->octets);
        if (queue->ops.empty()) {
            // Nothing waits for the connection: what the kernel takes now goes at once, on this
            // thread, and only the rest waits for the writer. (Only slirp's thread adds to a
            // connection's queue, so none is added meanwhile.)
            lock.unlock();
            // sendto: the process's own send would hand the octets back here.
            const ssize_t sent =
                ::sendto(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT, nullptr, 0);
            const int error = errno;
            lock.lock();
            queue = &Entry(fd);
            if (sent < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
                errno = error;
                return -1;
            }
            direct = sent > 0 ? size_t(sent) : 0;
            if (direct == length) {
                if (queue->ops.empty()) {
                    queues_.erase(fd);
                    entries_.store(queues_.size(), std::memory_order_release);
                }
                return ssize_t(length);
            }
        }
        queue->octets += length - direct;
    }
    Op op;
    op.data.assign(static_cast<const uint8_t*>(data) + direct,
                   static_cast<const uint8_t*>(data) + length);
    Add(fd, std::move(op));
    return ssize_t(length);
}

void ConnectionWriter::Shutdown(int fd, int how) {
    Op op;
    op.kind = Op::kShutdown;
    op.how = how;
    Add(fd, std::move(op));
}

void ConnectionWriter::Close(int fd) {
    Op op;
    op.kind = Op::kClose;
    Add(fd, std::move(op));
}

void ConnectionWriter::Reset(int fd) {
    bool queued = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        queued = queues_.count(fd) != 0;
    }
    if (!queued) {
        // Nothing queued, and only slirp's thread adds to a queue: at once, on this thread
        // (without the lock: the close asks the writer whether it holds the descriptor).
        Abort(fd);
        return;
    }
    Op op;
    op.kind = Op::kReset;
    Add(fd, std::move(op));
}

void ConnectionWriter::Abort(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

bool ConnectionWriter::HasRoom(int fd) {
    if (entries_.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = queues_.find(fd);
    return found != queues_.end() && found->second.octets != 0 &&
           found->second.octets + kRoom <= kMaxQueued;
}

void ConnectionWriter::SetRoomNotify(std::function<void()> notify) {
    std::lock_guard<std::mutex> guard(lock_);
    roomNotify_ = std::move(notify);
}

bool ConnectionWriter::Holds(int fd) {
    if (entries_.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    return queues_.count(fd) != 0;
}

size_t ConnectionWriter::Queued(int fd) {
    if (entries_.load(std::memory_order_acquire) == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = queues_.find(fd);
    return found != queues_.end() ? found->second.octets : 0;
}

void ConnectionWriter::Flush() {
    std::unique_lock<std::mutex> lock(lock_);
    const uint64_t until = added_;
    done_.wait(lock, [&] { return finished_ >= until || stop_; });
}

ConnectionWriter::Queue& ConnectionWriter::Entry(int fd) {
    Queue& queue = queues_[fd];
    entries_.store(queues_.size(), std::memory_order_release);
    return queue;
}

void ConnectionWriter::Add(int fd, Op op) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Queue& queue = Entry(fd);
        queue.ending = queue.ending || op.kind != Op::kData;
        queue.ops.push_back(std::move(op));
        added_.fetch_add(1, std::memory_order_release);
        wake = sleeping_;
        if (!thread_.joinable()) {
            thread_ = std::thread([this] {
                pthread_setname_np(pthread_self(), "slirp writer");
                Loop();
            });
        }
    }
    if (wake) {
        work_.notify_one();
    }
}

bool ConnectionWriter::Serve(int fd, std::unique_lock<std::mutex>& lock) {
    bool did = false;
    for (;;) {
        const auto found = queues_.find(fd);
        if (found == queues_.end() || found->second.ops.empty()) {
            return did;
        }
        // Elements stay where they are while others are added: the references hold without
        // the lock.
        Queue& queue = found->second;
        if (queue.ops.back().kind == Op::kReset) {
            // Nothing queued before the reset goes (nothing is added after it).
            finished_ += queue.ops.size();
            queues_.erase(found);
            entries_.store(queues_.size(), std::memory_order_release);
            lock.unlock();
            Abort(fd);
            lock.lock();
            return true;
        }
        Op& op = queue.ops.front();
        if (op.kind == Op::kClose) {
            // Nothing follows a close; the descriptor may be handed out again once closed.
            const bool abort = queue.error == ETIMEDOUT;  // its peer took nothing: a reset
            queues_.erase(found);
            entries_.store(queues_.size(), std::memory_order_release);
            lock.unlock();
            if (abort) {
                Abort(fd);
            } else {
                ::close(fd);
            }
            lock.lock();
            ++finished_;  // a flush returns only once the descriptor is closed
            return true;
        }
        if (op.kind == Op::kShutdown) {
            const int how = op.how;
            queue.ops.pop_front();
            lock.unlock();
            ::shutdown(fd, how);
            lock.lock();
            ++finished_;
            did = true;
            continue;
        }
        const uint8_t* from = op.data.data() + op.written;
        const size_t left = op.data.size() - op.written;
        lock.unlock();
        const ssize_t sent = ::send(fd, from, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        const int error = errno;
        lock.lock();
        if (sent > 0) {
            op.written += size_t(sent);
            queue.octets -= size_t(sent);
            queue.stuckSince = 0;
            if (queue.refused && queue.octets + kRoom <= kMaxQueued) {
                queue.refused = false;
                roomFor_ = true;
            }
            if (op.written == op.data.size()) {
                queue.ops.pop_front();
                ++finished_;
            }
            did = true;
            continue;
        }
        const bool full = sent < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR);
        if (full && !queue.ending) {
            return did;  // the connection is open: its end is for the controller to decide
        }
        if (full) {
            const int64_t now = NowMs();
            if (queue.stuckSince == 0) {
                queue.stuckSince = now;
            }
            if (now - queue.stuckSince < kGiveUpMs) {
                return did;  // the peer has not taken what it has yet
            }
        }
        // The connection failed (or, being closed, its peer took nothing for too long): what is
        // queued for it goes, and its next send is told.
        queue.error = full ? ETIMEDOUT : (sent == 0 ? EPIPE : error);
        for (auto it = queue.ops.begin(); it != queue.ops.end();) {
            if (it->kind == Op::kData) {
                it = queue.ops.erase(it);
                ++finished_;
            } else {
                ++it;
            }
        }
        queue.octets = 0;
        queue.stuckSince = 0;
        if (queue.refused) {
            // A sender waiting for room learns of the error at its next send.
            queue.refused = false;
            roomFor_ = true;
        }
        did = true;
    }
}

void ConnectionWriter::Loop() {
    std::unique_lock<std::mutex> lock(lock_);
    std::vector<int> fds;
    std::vector<pollfd> full;
    while (!stop_) {
        const uint64_t seen = added_;
        fds.clear();
        for (const auto& [fd, queue] : queues_) {
            if (!queue.ops.empty()) {
                fds.push_back(fd);
            }
        }
        bool did = false;
        full.clear();
        for (const int fd : fds) {
            did = Serve(fd, lock) || did;
            const auto found = queues_.find(fd);
            if (found != queues_.end() && !found->second.ops.empty()) {
                full.push_back(pollfd{fd, POLLOUT, 0});
            }
        }
        if (did) {
            done_.notify_all();
        }
        if (std::exchange(roomFor_, false) && roomNotify_) {
            const std::function<void()> notify = roomNotify_;
            lock.unlock();
            notify();
            lock.lock();
        }
        if (did || added_ != seen) {
            continue;
        }
        if (!full.empty()) {
            // Only peers that take nothing now: until one of them has room, or new work.
            lock.unlock();
            ::poll(full.data(), full.size(), 10);
            lock.lock();
            continue;
        }
        // Nothing to write: a look for more, then sleep.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kLinger;
        while (added_.load(std::memory_order_acquire) == seen &&
               std::chrono::steady_clock::now() < until) {
        }
        lock.lock();
        sleeping_ = true;
        work_.wait(lock, [&] { return stop_ || added_ != seen; });
        sleeping_ = false;
    }
}

}  // namespace net
