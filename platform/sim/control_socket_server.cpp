/*
 * Serves text commands over a unix stream socket. Start binds and listens, then an accept thread
 * hands each connection to a Serve thread of its own. That thread splits the input into lines and
 * sends back the handler's reply to each line. Stop ends every thread through the atomic stop_ and
 * one write to the eventfd wakeFd_, which every poll watches. clients_ is shared by the accept
 * thread and Stop under mutex_, and whichever of them finds a finished client joins it and closes
 * its descriptor.
 */
#include "platform/sim/control_socket_server.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace sim {

struct ControlSocketServer::Client {
    int fd = -1;
    std::atomic<bool> done{false};
    std::thread thread;
};

namespace {

// Sends until every byte is out, retrying on EINTR and short writes. With MSG_NOSIGNAL, a peer
// that has gone gives a false return rather than a SIGPIPE.
bool WriteAll(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += size_t(n);
    }
    return true;
}

}  // namespace

ControlSocketServer::ControlSocketServer(Handler handler) : handler_(std::move(handler)) {}

ControlSocketServer::~ControlSocketServer() {
    Stop();
}

bool ControlSocketServer::Start(const std::string& path, std::string* error) {
    // Stop comes first, so a second Start releases the previous socket, threads and eventfd.
    Stop();
    sockaddr_un address{};
    // sun_path must hold the path and its terminating zero, hence >=.
    if (path.size() >= sizeof address.sun_path) {
        *error = "socket path too long: " + path;
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ::unlink(path.c_str());
    // The path was unlinked just before, so a socket file left at that path does not make bind
    // fail.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        *error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        *error = std::string("eventfd: ") + std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    stop_ = false;
    acceptThread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "control socket");
        AcceptLoop();
    });
    return true;
}

void ControlSocketServer::Stop() {
    if (listenFd_ < 0) {
        return;
    }
    stop_ = true;
    const uint64_t one = 1;
    // Nothing reads the eventfd, so its counter stays nonzero and it stays readable. Every poll in
    // AcceptLoop and in each Serve thread therefore returns, whether it is running now or starts
    // later.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    // The accept thread is already joined, so no client can be added; the list is taken out under
    // the lock and the threads are joined outside it.
    std::vector<std::unique_ptr<Client>> clients;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clients.swap(clients_);
    }
    for (auto& client : clients) {
        ::shutdown(client->fd, SHUT_RDWR);
    }
    // Every client is shut down before any is joined, so each blocked recv returns. Each thread is
    // joined before its descriptor is closed, so the descriptor number cannot be reused while the
    // thread still uses it.
    for (auto& client : clients) {
        if (client->thread.joinable()) {
            client->thread.join();
        }
        ::close(client->fd);
    }
    ::close(listenFd_);
    ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
    ::unlink(path_.c_str());
}

void ControlSocketServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (stop_) {
            return;
        }
        if (!(fds[0].revents & POLLIN)) {
            continue;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Clients that have left are joined here.
        for (auto it = clients_.begin(); it != clients_.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                ::close((*it)->fd);
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        // The thread gets a raw pointer, and the unique_ptr in clients_ keeps the Client at a
        // fixed address until it is joined and erased.
        client->thread = std::thread(&ControlSocketServer::Serve, this, client.get());
        clients_.push_back(std::move(client));
    }
}

void ControlSocketServer::Serve(Client* client) {
    std::string buffer;
    bool overlong = false;
    char chunk[4096];
    while (!stop_) {
        pollfd fds[2] = {{client->fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        // The wake descriptor becomes readable only after Stop.
        if (stop_ || (fds[1].revents & POLLIN)) {
            break;
        }
        const ssize_t n = ::recv(client->fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        buffer.append(chunk, size_t(n));
        bool ok = true;
        for (size_t end; ok && (end = buffer.find('\n')) != std::string::npos;) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            // The line that ends a run already dropped as overlong also gets the error. For
            // example, 70000 bytes without a newline are cleared below, and the tail up to the
            // next newline is refused rather than run as a command.
            if (overlong || line.size() > kMaxLine) {
                overlong = false;
                ok = WriteAll(client->fd, "error: line too long\n");
                continue;
            }
            // A CRLF line end is accepted too.
            if (line == "quit" || line == "quit\r") {
                ok = false;
                break;
            }
            // The handler gets &stop_ so that a long wait inside it can end when the server stops.
            ok = WriteAll(client->fd, handler_(line, &stop_));
        }
        if (!ok) {
            break;
        }
        if (buffer.size() > kMaxLine) {
            buffer.clear();
            overlong = true;
        }
    }
    ::shutdown(client->fd, SHUT_RDWR);
    // This is set only after shutdown. The descriptor itself is closed by whichever thread joins
    // this one.
    client->done = true;
}

}  // namespace sim
