#include "platform/net/connection_writer.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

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
        if (queue->octets != 0 && queue->octets + length > kMaxQueued) {
            errno = EAGAIN;
            return -1;
        }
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

bool ConnectionWriter::Holds(int fd) {
    if (entries_.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    return queues_.count(fd) != 0;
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
        Entry(fd).ops.push_back(std::move(op));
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
        Op& op = queue.ops.front();
        if (op.kind == Op::kClose) {
            // Nothing follows a close; the descriptor may be handed out again once closed.
            queues_.erase(found);
            entries_.store(queues_.size(), std::memory_order_release);
            lock.unlock();
            ::close(fd);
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
            if (op.written == op.data.size()) {
                queue.ops.pop_front();
                ++finished_;
            }
            did = true;
            continue;
        }
        const bool full = sent < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR);
        if (full) {
            const int64_t now = NowMs();
            if (queue.stuckSince == 0) {
                queue.stuckSince = now;
            }
            if (now - queue.stuckSince < kGiveUpMs) {
                return did;  // the peer has not taken what it has yet
            }
        }
        // The connection failed (or its peer took nothing for too long): what is queued for it
        // goes, and its next send is told.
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
