#include "platform/sim/uart_stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace sim {

namespace {

void NonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

std::unique_ptr<UartStream> UartStream::OpenPty(Uart16550& uart) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0)
            ::close(master);
        return nullptr;
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return nullptr;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        ::close(master);
        return nullptr;
    }
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    NonBlocking(master);
    return std::unique_ptr<UartStream>(new UartStream(uart, master, nullptr, slave, name));
}

std::unique_ptr<UartStream> UartStream::ListenTcp(Uart16550& uart, uint16_t port,
                                                  const std::string& name, std::string* refusal,
                                                  LoopbackListener::Log log) {
    auto listener = std::make_unique<LoopbackListener>(name, port, 1, std::move(log));
    refusal->clear();
    listener->Listen(refusal);
    std::string path = "127.0.0.1:" + std::to_string(listener->Port());
    return std::unique_ptr<UartStream>(
        new UartStream(uart, -1, std::move(listener), -1, std::move(path)));
}

UartStream::UartStream(Uart16550& uart, int ioFd, std::unique_ptr<LoopbackListener> listener,
                       int slaveFd, std::string path)
    : uart_(uart),
      ioFd_(ioFd),
      listener_(std::move(listener)),
      slaveFd_(slaveFd),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      path_(std::move(path)),
      stalled_(ioFd_ < 0) {
    uart_.SetModemInputs(Uart16550::kCts | Uart16550::kDsr | Uart16550::kDcd);
    uart_.SetFarEnd(this);
    thread_ = std::thread([this] {
        // "UART pts/3", "UART tcp:10023": top -H tells the far ends apart.
        const size_t slash = path_.find("pts/");
        const std::string name =
            "UART " + (slash != std::string::npos ? path_.substr(slash)
                                                  : "tcp:" + path_.substr(path_.rfind(':') + 1));
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        Run();
    });
}

UartStream::~UartStream() {
    uart_.SetFarEnd(nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    Wake();
    thread_.join();
    listener_.reset();
    for (int fd : {ioFd_, slaveFd_, wakeFd_}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool UartStream::Take(uint8_t byte) {
    return TakeSome(&byte, 1) == 1;
}

size_t UartStream::TakeSome(const uint8_t* data, size_t length) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t queued = std::min(length, kOutLimit - std::min(kOutLimit, out_.size()));
        out_.insert(out_.end(), data, data + queued);
        if (queued == 0 && stalled_) {
            dropped_ += length;
            return length;  // nothing for the helper to do
        }
        if (queued < length && !stalled_) {
            // The peer takes what it is sent: the rest waits until the buffer has room.
            length = queued;
        } else {
            dropped_ += length - queued;
        }
    }
    Wake();
    return length;
}

uint64_t UartStream::Dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void UartStream::SetStalled(bool stalled) {
    bool now = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        now = stalled && !stalled_;
        stalled_ = stalled;
    }
    // A UART that waits for room sends on: what finds no room is lost now.
    if (now) {
        uart_.FarEndReady();
    }
}

void UartStream::InputRoomFreed() {
    Wake();
}

void UartStream::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// Writes what is queued; false when the peer is gone.
bool UartStream::Flush(int fd) {
    uint8_t chunk[4096];
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        count = std::min(sizeof chunk, out_.size());
        std::copy_n(out_.begin(), count, chunk);
    }
    if (count == 0) {
        return true;
    }
    const ssize_t n =
        listener_ ? ::send(fd, chunk, count, MSG_NOSIGNAL) : ::write(fd, chunk, count);
    if (n < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            SetStalled(true);
        }
        return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        out_.erase(out_.begin(), out_.begin() + n);
        // A short write: the peer's socket or terminal is full.
        stalled_ = size_t(n) < count;
    }
    uart_.FarEndReady();
    return true;
}

void UartStream::Feed(int fd, bool* closed) {
    uint8_t chunk[1024];
    const size_t room = uart_.InputRoom();
    if (room == 0) {
        return;
    }
    const ssize_t n = ::read(fd, chunk, room < sizeof chunk ? room : sizeof chunk);
    if (n > 0) {
        uart_.Receive(chunk, size_t(n));
    } else if (n == 0) {
        inputEnded_ = true;  // the peer sends no more but may still read
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        *closed = true;
    }
}

void UartStream::Run() {
    for (;;) {
        bool pendingOut = false;
        bool full = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_)
                return;
            pendingOut = !out_.empty();
            full = out_.size() >= kOutLimit;
        }
        // A TCP peer that ended its input has left once the next one connects.
        const bool takesPeer = listener_ && listener_->Listening() && (ioFd_ < 0 || inputEnded_);
        pollfd fds[3] = {
            {wakeFd_, POLLIN, 0}, {ioFd_, 0, 0}, {takesPeer ? listener_->Fd() : -1, POLLIN, 0}};
        if (ioFd_ >= 0) {
            // A TCP peer is not read while it leaves the buffer full: its window holds it back.
            const bool reads = uart_.InputRoom() > 0 && !inputEnded_ && !(listener_ && full);
            fds[1].events = short((reads ? POLLIN : 0) | (pendingOut ? POLLOUT : 0));
        }
        // Sleeps until there is work: input room that frees as the firmware reads, and bytes
        // to send, wake it; so does the next try of a refused port.
        ::poll(fds, 3, listener_ ? listener_->NextTryMs() : -1);
        if (fds[0].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &value, sizeof value);
        }
        if (listener_ && listener_->RetryIfDue()) {
            continue;
        }
        if (takesPeer && (fds[2].revents & POLLIN)) {
            if (ioFd_ >= 0) {
                ::close(ioFd_);
            }
            ioFd_ = ::accept4(listener_->Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            // The socket holds about what the buffer does, not megabytes: a peer that does not
            // read stops taking what the line sends soon. What the line sends goes out as it
            // comes, in pieces as the UART drains: the host's small-segment rule would hold each
            // piece until the peer acknowledged the last, a delayed acknowledgement behind every
            // answer.
            if (ioFd_ >= 0) {
                const int size = int(kOutLimit);
                const int one = 1;
                ::setsockopt(ioFd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
                ::setsockopt(ioFd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            }
            inputEnded_ = false;
            SetStalled(ioFd_ < 0);
            continue;
        }
        if (ioFd_ < 0)
            continue;
        bool closed = (fds[1].revents & (POLLHUP | POLLERR)) != 0;
        if (!closed && (fds[1].revents & POLLIN)) {
            Feed(ioFd_, &closed);
        }
        // Tried on every wake-up, not only when the peer has room: a write that finds none
        // tells the UART that waits for room that the peer takes nothing.
        if (!closed && pendingOut) {
            closed = !Flush(ioFd_);
        }
        // A TCP peer that left: wait for the next one; what it did not take stays queued.
        if (closed && listener_) {
            ::close(ioFd_);
            ioFd_ = -1;
            SetStalled(true);
        }
    }
}

}  // namespace sim
