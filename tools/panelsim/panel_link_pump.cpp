/*
 * Runs a helper thread that moves bytes between a panel model and a pseudo-terminal or TCP stream.
 * Start routes the model's output listener to an eventfd, so new output wakes the thread's poll.
 * Loop opens the stream through Open, feeds incoming bytes to the model, drains the model's output
 * into a pending buffer, writes it out, and reopens the stream after a loss. The status string is
 * shared with the caller under the mutex. Stop clears the listener, sets the stop flag and wakes
 * the thread before joining it.
 */
#include "panel_link_pump.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

PanelLinkPump::PanelLinkPump(sim::PanelModel& model) : model_(model) {}

PanelLinkPump::~PanelLinkPump() {
    Stop();
}

void PanelLinkPump::StartPty(const std::string& path) {
    path_ = path;
    Start();
}

void PanelLinkPump::StartTcp(const std::string& host, uint16_t port) {
    host_ = host;
    port_ = port;
    Start();
}

void PanelLinkPump::Start() {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The listener only bumps the eventfd counter, so Loop's poll returns and collects the new
    // output on its own thread.
    model_.SetOutputListener([this] {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    });
    thread_ = std::thread(&PanelLinkPump::Loop, this);
}

void PanelLinkPump::Stop() {
    // Returns early when never started or already joined, so the destructor can call it in every
    // case.
    if (!thread_.joinable()) {
        return;
    }
    // The listener is cleared before the eventfd is closed below.
    model_.SetOutputListener(nullptr);
    stop_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(wakeFd_);
}

std::string PanelLinkPump::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void PanelLinkPump::SetStatus(const std::string& status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
}

int PanelLinkPump::Open() {
    if (!path_.empty()) {
        // Nonblocking so that reads and writes in Loop return EAGAIN instead of waiting; raw mode
        // passes every byte through unaltered.
        const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            termios raw{};
            if (tcgetattr(fd, &raw) == 0) {
                cfmakeraw(&raw);
                tcsetattr(fd, TCSANOW, &raw);
            }
        }
        return fd;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0) {
        return -1;
    }
    int fd = -1;
    // Tries each resolved address in turn and stops at the first one that connects; the connect
    // itself blocks, and the socket is made nonblocking only afterwards.
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return fd;
}

void PanelLinkPump::Loop() {
    // Used only in status text, for example "on localhost:5000" or "waiting for" a pty path.
    const std::string target = path_.empty() ? host_ + ":" + std::to_string(port_) : path_;
    int fd = -1;
    std::vector<uint8_t> pending;
    while (!stop_) {
        if (fd < 0) {
            fd = Open();
            SetStatus(fd < 0 ? "waiting for " + target : "on " + target);
            if (fd < 0) {
                pollfd wake{wakeFd_, POLLIN, 0};
                ::poll(&wake, 1, 500);
                continue;
            }
        }
        uint8_t chunk[4096];
        // New output is taken only after the previous batch is fully written, so bytes keep their
        // order; at most 4096 are taken at once.
        if (pending.empty()) {
            pending.resize(model_.TakeOutput(chunk, sizeof chunk));
            std::memcpy(pending.data(), chunk, pending.size());
        }
        // POLLOUT is requested only while bytes are pending; a writable stream would otherwise
        // wake poll at once, over and over.
        pollfd fds[2] = {{fd, short(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0},
                         {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, 500) < 0 && errno != EINTR) {
            break;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            // Reading resets the eventfd counter, so the next poll blocks again.
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        bool closed = (fds[0].revents & (POLLERR | POLLNVAL)) != 0;
        // POLLHUP leads to a read too, so a read of 0 bytes can mark the end of the stream.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                model_.Feed(chunk, size_t(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                closed = true;
            }
        }
        // A write may be partial: the written prefix is dropped and the rest waits for the next
        // POLLOUT.
        if (!closed && !pending.empty() && (fds[0].revents & POLLOUT)) {
            const ssize_t n = ::write(fd, pending.data(), pending.size());
            if (n > 0) {
                pending.erase(pending.begin(), pending.begin() + n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                closed = true;
            }
        }
        // Pending bytes are kept, so output the model produced before the loss goes to the next
        // connection.
        if (closed) {
            ::close(fd);
            fd = -1;
            SetStatus("lost " + target);
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
}
