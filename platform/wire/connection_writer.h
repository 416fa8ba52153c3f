#pragma once
// Writes to the host connections slirp accepted on its forwards. A send while nothing waits for
// the connection goes to the kernel at once, on the caller's thread (an answer's round trip has
// no hand-over); what the kernel does not take then, later sends behind it and the connection's
// shutdown and close are queued here and return at once, and a host thread of the writer's own
// makes the kernel calls in the same order. A connection's queue is bounded: past it a send is
// told to try again, as the kernel tells of a full socket. An error the writer meets is told to
// the next send (a sender the full queue refused is told there is room, so that it sends and
// learns of it). A descriptor slirp has closed stays open until its queue is written, so it is
// not handed out again meanwhile. A peer that takes nothing keeps its queue for as long as the
// connection is open; once its shutdown or close is queued, kGiveUpMs more without its peer
// taking anything drop the rest, and the close is a reset. A reset drops what is queued at
// once.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace net {

class ConnectionWriter {
public:
    static constexpr size_t kMaxQueued = 64 * 1024;  // octets of one connection
    // A connection being closed whose peer takes nothing for this long.
    static constexpr int kGiveUpMs = 30000;

    // The process's writer (its thread starts with the first call queued).
    static ConnectionWriter& Get();
    ~ConnectionWriter();

    // As send(2) with MSG_NOSIGNAL: the octets sent or queued (all or none), or -1 with errno.
    ssize_t Send(int fd, const void* data, size_t length);
    void Shutdown(int fd, int how);
    // The descriptor is closed once what is queued before has been written.
    void Close(int fd);
    // The descriptor is closed now with a reset to its peer (SO_LINGER 0): what is queued for it
    // is dropped.
    void Reset(int fd);

    // True while something is queued for fd (its close must then come after it, whoever closes).
    bool Holds(int fd);
    // Octets of sends queued for fd that the kernel has not taken yet.
    size_t Queued(int fd);
    // True while fd's queue holds octets and has room for a send of kRoom more: the sender may
    // write though the kernel's socket shows no room (the writer keeps it full).
    bool HasRoom(int fd);
    static constexpr size_t kRoom = 4096;
    // Called on the writer's thread when a queue that refused a send has room again.
    void SetRoomNotify(std::function<void()> notify);

    // Waits until everything queued so far has been written (tests).
    void Flush();

private:
    struct Op {
        enum Kind { kData, kShutdown, kClose, kReset } kind = kData;
        std::vector<uint8_t> data;
        size_t written = 0;
        int how = 0;
    };
    struct Queue {
        std::deque<Op> ops;
        size_t octets = 0;
        int error = 0;           // for the next send
        int64_t stuckSince = 0;  // ms: the peer took nothing since (0: it did)
        bool ending = false;     // a shutdown, close or reset is queued
        bool refused = false;    // a send found the queue full
    };

    ConnectionWriter() = default;
    Queue& Entry(int fd);  // under lock_
    void Add(int fd, Op op);
    void Loop();
    // Closes fd with a reset to its peer.
    static void Abort(int fd);
    // Writes fd's queue as far as the kernel takes it; true when something was done.
    bool Serve(int fd, std::unique_lock<std::mutex>& lock);

    std::mutex lock_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::unordered_map<int, Queue> queues_;
    // Ops queued and written (Flush); the writer's look for more reads added_ without the lock.
    std::atomic<uint64_t> added_{0};
    uint64_t finished_ = 0;
    std::atomic<size_t> entries_{0};  // queues_.size(): while none, Holds takes no lock
    std::function<void()> roomNotify_;
    bool roomFor_ = false;  // a queue that refused a send has room again (lock_)
    bool sleeping_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace net
