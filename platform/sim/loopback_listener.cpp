/*
 * Binds a non-blocking TCP listener on the loopback address and, when the port is refused, keeps
 * the time of the next attempt so an owner thread can retry. Listen makes the first attempt and
 * reports why it failed. RetryIfDue and NextTryMs then share nextTry_ and fd_: the poll time-out
 * from NextTryMs wakes the thread when RetryIfDue will find the attempt due. Once fd_ is set, both
 * stop retrying.
 */
#include "platform/sim/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace sim {

LoopbackListener::LoopbackListener(std::string name, uint16_t port, int backlog, Log log)
    : name_(std::move(name)), port_(port), backlog_(backlog), log_(std::move(log)) {}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string LoopbackListener::Address() const {
    return "127.0.0.1:" + std::to_string(port_.load());
}

bool LoopbackListener::Try(std::string* reason) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    // SO_REUSEADDR lets the port be taken again while an earlier connection on it lingers in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // getsockname reads back the port the system chose when port_ is 0; on any failure the socket
    // is closed and fd_ stays -1.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog_) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        *reason = std::strerror(errno);
        ::close(fd);
        return false;
    }
    port_ = ntohs(address.sin_port);
    fd_ = fd;
    return true;
}

bool LoopbackListener::Listen(std::string* refusal, Clock::time_point now) {
    std::string reason;
    if (Try(&reason)) {
        return true;
    }
    nextTry_ = now + kRetry;
    *refusal = name_ + ": cannot listen on " + Address() + ": " + reason + " (tried again every " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kRetry).count()) +
               " s)";
    return false;
}

bool LoopbackListener::RetryIfDue(Clock::time_point now) {
    if (fd_ >= 0 || now < nextTry_) {
        return false;
    }
    std::string reason;
    if (!Try(&reason)) {
        nextTry_ = now + kRetry;
        return false;
    }
    if (log_) {
        log_(name_ + ": listening on " + Address() + " now");
    }
    return true;
}

// Example: 1.2 ms left gives 2, not 1.
int LoopbackListener::NextTryMs(Clock::time_point now) const {
    if (fd_ >= 0) {
        return -1;
    }
    if (now >= nextTry_) {
        return 0;
    }
    // Rounded up, so that the wake-up finds the try due.
    return int(std::chrono::ceil<std::chrono::milliseconds>(nextTry_ - now).count());
}

}  // namespace sim
