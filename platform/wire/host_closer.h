#pragma once
// Closes the TCP bridge's host sockets on a host thread of its own. On the loopback a close
// carries the client's side of the end in the closing thread (the FIN or reset, the client's
// wake-up): with the closes here, the thread that polls goes on to the next request meanwhile.
//
// A socket closed in order is kept until its client's host has taken all it was sent (an
// orphaned socket the host's kernel may cut short under load), at most kMaxLingering of them,
// each looked at every kCheckMs; one closed with a reset goes at once.
//
//   HostCloser closer;
//   closer.Close(fd, /*reset=*/false);
//   if (closer.Closed() != seen) ...   // descriptors have been given back since

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace net {

class HostCloser {
public:
    static constexpr int64_t kCheckMs = 100;
    static constexpr size_t kMaxLingering = 256;
    static constexpr int64_t kBatchUs = 1000;

    HostCloser();
    // Closes everything it still holds, lingering sockets too.
    ~HostCloser();
    HostCloser(const HostCloser&) = delete;
    HostCloser& operator=(const HostCloser&) = delete;

    // Any thread: the socket is the closer's from now on.
    void Close(int fd, bool reset);
    // Sockets closed so far.
    uint64_t Closed() const;
    // Closed in order, their clients still taking what they were sent.
    size_t Lingering() const;
    // Handed over, not yet closed nor lingering.
    size_t Pending() const;
    // At once, on the caller's thread: the client is reset.
    static void CloseWithReset(int fd);

private:
    struct Handed {
        int fd;
        bool reset;
    };
    void Run();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::vector<Handed> handed_;  // (lock_)
    size_t lingeringCount_ = 0;   // (lock_) of the thread's own list
    size_t working_ = 0;          // (lock_) taken from handed_, being closed
    uint64_t closed_ = 0;         // (lock_)
    bool stop_ = false;           // (lock_)
    bool started_ = false;        // (lock_)
    std::thread thread_;
};

}  // namespace net
