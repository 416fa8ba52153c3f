#pragma once
// A listening TCP socket on 127.0.0.1 for a host-side server of the board (socketcand, a UART's
// TCP far end). A port that cannot be taken (another program's listener, a connection of another
// program on it) is tried again every kRetry by the owner's helper thread, which polls Fd() with
// NextTryMs() as its time-out and calls RetryIfDue: the first try says why it failed, a later
// one that takes the port says so, as the network's forwards do:
//   "socketcand: cannot listen on 127.0.0.1:19536: Address already in use (tried again every 2 s)"
//   "socketcand: listening on 127.0.0.1:19536 now"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace sim {

class LoopbackListener {
public:
    using Clock = std::chrono::steady_clock;
    using Log = std::function<void(const std::string& line)>;
    static constexpr Clock::duration kRetry = std::chrono::seconds(2);

    // `name` opens the lines; `log` takes the line of a port taken on a later try (may be empty).
    LoopbackListener(std::string name, uint16_t port, int backlog, Log log);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // The first try: true when listening; else `refusal` gets the line saying why.
    bool Listen(std::string* refusal, Clock::time_point now = Clock::now());
    // A try when one is due: true when it took the port (and logged it).
    bool RetryIfDue(Clock::time_point now = Clock::now());
    // Milliseconds until the next try, as poll's time-out: -1 once listening.
    int NextTryMs(Clock::time_point now = Clock::now()) const;

    // The non-blocking listening socket, -1 until the port is taken.
    int Fd() const { return fd_; }
    bool Listening() const { return fd_ >= 0; }
    // The port asked for, or the one the system chose for 0 once taken.
    uint16_t Port() const { return port_; }

private:
    // One bind and listen; errno's reason on failure.
    bool Try(std::string* reason);
    std::string Address() const;

    std::string name_;
    std::atomic<uint16_t> port_;
    int backlog_;
    Log log_;
    int fd_ = -1;
    Clock::time_point nextTry_{};
};

}  // namespace sim
