#include "platform/sim/socketcand_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct SocketcandServer::Client {
    explicit Client(int socket, std::vector<std::string> channels)
        : fd(socket), session(std::move(channels)) {}
    // Replies to the client's messages, after what is queued.
    void Answer(const std::string& text) {
        if (text.empty()) {
            return;
        }
        out += text;
        answers.emplace_back(written + out.size(), text.size());
        unsentAnswers += text.size();
    }
    // The first n bytes of out are written.
    void Wrote(size_t n) {
        out.erase(0, n);
        written += n;
        while (!answers.empty() && answers.front().first <= written) {
            unsentAnswers -= answers.front().second;
            answers.pop_front();
        }
    }

    int fd;
    SocketcandSession session;
    std::string out;       // replies and frames not yet written
    std::string frames;    // frames held back during the grace pause
    uint64_t written = 0;  // bytes of out written so far
    // Where each reply in out ends (in bytes written) and its length; their total.
    std::deque<std::pair<uint64_t, size_t>> answers;
    size_t unsentAnswers = 0;
    std::deque<CanFrame> in;
    bool raw = false;
    bool closed = false;  // gone: holds no place, kept until the frames it sent are on the network
    int channel = SocketcandSession::kNoChannel;
    Clock::time_point rawSince;
};

// The server's node on one network.
class SocketcandServer::Gateway : public CanNode {
public:
    Gateway(SocketcandServer* server, int channel) : server_(server), channel_(channel) {}

    bool Receive(const CanFrame& frame) override {
        if (!server_->HasRawClient(channel_)) {
            return false;
        }
        server_->Deliver(channel_, SocketcandSession::FormatFrame(frame, now_), nullptr);
        return true;
    }

    // Client frames go on the network only as fast as the bus carries them.
    void Tick(uint64_t now) override {
        now_ = now;
        for (const CanFrame& frame : server_->TakeInput(channel_, now, Network()->Room())) {
            Transmit(frame);
        }
    }

    // Frames from a client wait for the next tick.
    bool WantsTicks() const override { return server_->HasInput(channel_); }
    void InputArrived() { AskForTicks(); }

private:
    SocketcandServer* server_;
    int channel_;
    uint64_t now_ = 0;
};

SocketcandServer::SocketcandServer() = default;

SocketcandServer::~SocketcandServer() {
    Stop();
    DetachNetworks();
}

void SocketcandServer::AttachNetwork(size_t channel, CanNetwork* network) {
    if (channel >= gateways_.size() || network == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(attachMutex_);
    // Frames that waited through the restart go out at the new network's first ticks.
    network->Attach(gateways_[channel].get());
}

void SocketcandServer::DetachNetworks() {
    std::lock_guard<std::mutex> lock(attachMutex_);
    for (auto& gateway : gateways_) {
        if (gateway->Network() != nullptr) {
            gateway->Network()->Detach(gateway.get());
        }
    }
}

void SocketcandServer::InputArrived(int channel) {
    if (channel < 0 || size_t(channel) >= gateways_.size()) {
        return;
    }
    std::lock_guard<std::mutex> lock(attachMutex_);
    gateways_[size_t(channel)]->InputArrived();
}

void SocketcandServer::AddNetwork(CanNetwork* network) {
    const int channel = int(gateways_.size());
    gateways_.push_back(std::make_unique<Gateway>(this, channel));
    channels_.push_back(network->Name());
    network->Attach(gateways_.back().get());
}

bool SocketcandServer::Start(uint16_t port, std::string* refusal, LoopbackListener::Log log,
                             std::function<void()> served) {
    listener_ = std::make_unique<LoopbackListener>("socketcand", port, 8, std::move(log));
    const bool listening = listener_->Listen(refusal);
    if (listening && served) {
        served();
    } else {
        served_ = std::move(served);
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "socketcand");
        Run();
    });
    return listening;
}

void SocketcandServer::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    Wake();
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& client : clients_) {
        if (!client->closed) {
            ::close(client->fd);
        }
    }
    clients_.clear();
    for (const Newcomer& newcomer : newcomers_) {
        ::close(newcomer.fd);
    }
    newcomers_.clear();
    listener_.reset();
    ::close(wakeFd_);
    wakeFd_ = -1;
}

uint64_t SocketcandServer::Dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void SocketcandServer::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

bool SocketcandServer::HasRawClient(int channel) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(clients_.begin(), clients_.end(), [channel](const auto& client) {
        return client->raw && !client->closed && client->channel == channel;
    });
}

void SocketcandServer::Deliver(int channel, const std::string& text, const Client* except) {
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& client : clients_) {
            if (!client->raw || client->closed || client->channel != channel ||
                client.get() == except) {
                continue;
            }
            if (client->out.size() + client->frames.size() + text.size() > kOutLimit) {
                ++dropped_;
                continue;
            }
            client->frames += text;
            queued = true;
        }
    }
    if (queued) {
        Wake();
    }
}

bool SocketcandServer::HasInput(int channel) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(clients_.begin(), clients_.end(), [channel](const auto& client) {
        return client->channel == channel && !client->in.empty();
    });
}

std::vector<CanFrame> SocketcandServer::TakeInput(int channel, uint64_t now, size_t room) {
    std::vector<CanFrame> frames;
    std::vector<std::pair<const Client*, CanFrame>> echoed;
    bool resumed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One frame from each client in turn, so that a flooding client does not hold back the
        // others.
        for (bool took = true; took && frames.size() < room;) {
            took = false;
            for (auto& client : clients_) {
                if (client->channel != channel || client->in.empty() || frames.size() >= room) {
                    continue;
                }
                resumed = resumed || client->in.size() == kInLimit;
                frames.push_back(client->in.front());
                echoed.emplace_back(client.get(), client->in.front());
                client->in.pop_front();
                took = true;
            }
        }
        std::erase_if(clients_, [](const std::unique_ptr<Client>& client) {
            return client->closed && client->in.empty();
        });
    }
    // A client held back reads again.
    if (resumed) {
        Wake();
    }
    // The channel's other clients see a client's frames as the network does.
    for (const auto& [from, frame] : echoed) {
        Deliver(channel, SocketcandSession::FormatFrame(frame, now), from);
    }
    return frames;
}

size_t SocketcandServer::LiveClients() const {
    return size_t(std::count_if(clients_.begin(), clients_.end(),
                                [](const auto& client) { return !client->closed; }));
}

void SocketcandServer::Accept() {
    for (;;) {
        const int fd = ::accept4(listener_->Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        newcomers_.push_back({fd, Clock::now() + std::chrono::milliseconds(kFullGraceMs)});
        SeatWaiting();
    }
}

void SocketcandServer::SeatWaiting() {
    if (newcomers_.empty()) {
        return;
    }
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        full = LiveClients() >= kMaxClients;
    }
    if (full) {
        // The host may tell of a new connection before it tells of one that ended just before.
        HearLeaving();
    }
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(newcomers_, [this, now](const Newcomer& newcomer) {
        if (LiveClients() < kMaxClients) {
            auto client = std::make_unique<Client>(newcomer.fd, channels_);
            client->out = SocketcandSession::Greeting();
            clients_.push_back(std::move(client));
            return true;
        }
        if (now < newcomer.until) {
            return false;
        }
        static constexpr char kBusy[] = "< error too many clients >";
        [[maybe_unused]] ssize_t n = ::send(newcomer.fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL);
        ::close(newcomer.fd);
        return true;
    });
}

bool SocketcandServer::Serve(Client& client, bool* closed) {
    char buffer[4096];
    const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        *closed = true;
        return false;
    }
    if (n < 0) {
        return false;
    }
    SocketcandSession::Output output;
    int arrived = SocketcandSession::kNoChannel;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        client.session.Feed(buffer, size_t(n), &output);
        client.Answer(output.text);
        if (client.session.Raw() && !client.raw) {
            client.rawSince = Clock::now();
        }
        client.raw = client.session.Raw();
        client.channel = client.session.Channel();
        // Kept even past the limit (a read holds a bounded number of messages): the socket is
        // not read again until the bus has taken them down below it.
        for (const CanFrame& frame : output.frames) {
            client.in.push_back(frame);
            arrived = client.channel;
        }
    }
    // The network's clock starts for them (outside the lock: it calls the kernel).
    InputArrived(arrived);
    return true;
}

bool SocketcandServer::Readable(const Client& client) {
    return client.in.size() < kInLimit && client.unsentAnswers < kAnswerLimit;
}

pollfd SocketcandServer::Events(const Client& client) {
    // A client whose frames wait for the bus, or who leaves its answers unread, is not read: TCP
    // holds it back. Its leaving is heard all the same.
    const short in = Readable(client) ? POLLIN : 0;
    return {client.fd, short(in | POLLRDHUP | (client.out.empty() ? 0 : POLLOUT)), 0};
}

void SocketcandServer::Hear(const pollfd* fds, const std::vector<Client*>& clients) {
    // Only this thread lets clients go (the gateways remove only those gone), so the pointers stay
    // good outside the lock. A client that has sent all it will (it closed, reset or shut its
    // sending down) is read while it has room, then it is gone: what it sent beyond is dropped.
    std::vector<Client*> gone;
    for (size_t i = 0; i < clients.size(); ++i) {
        Client& client = *clients[i];
        const bool finished = (fds[i].revents & (POLLRDHUP | POLLERR | POLLHUP | POLLNVAL)) != 0;
        const auto readable = [this, &client] {
            std::lock_guard<std::mutex> lock(mutex_);
            return Readable(client);
        };
        bool closed = false;
        if (fds[i].revents & POLLIN) {
            while (Serve(client, &closed) && finished && readable()) {
            }
        }
        if (closed || finished) {
            gone.push_back(&client);
        }
    }
    if (!gone.empty()) {
        Leave(gone);
    }
}

void SocketcandServer::HearLeaving() {
    std::vector<pollfd> fds;
    std::vector<Client*> clients;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& client : clients_) {
            if (!client->closed) {
                fds.push_back(Events(*client));
                clients.push_back(client.get());
            }
        }
    }
    if (::poll(fds.data(), fds.size(), 0) > 0) {
        Hear(fds.data(), clients);
    }
}

void SocketcandServer::Leave(const std::vector<Client*>& gone) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The frames of clients that left wait for the bus, kInLimit of them in all; the rest of a
    // leaving client's frames are dropped.
    size_t waiting = 0;
    for (const auto& client : clients_) {
        waiting += client->closed ? client->in.size() : 0;
    }
    for (Client* client : gone) {
        if (client->closed) {
            continue;
        }
        ::close(client->fd);
        client->closed = true;
        const size_t room = kInLimit - std::min(waiting, kInLimit);
        if (client->in.size() > room) {
            client->in.resize(room);
        }
        waiting += client->in.size();
    }
    // A client that left goes once the gateway has taken the frames it sent.
    std::erase_if(clients_, [](const std::unique_ptr<Client>& client) {
        return client->closed && client->in.empty();
    });
}

bool SocketcandServer::Flush(Client& client) {
    if (client.raw && !client.frames.empty() &&
        Clock::now() - client.rawSince >= std::chrono::milliseconds(kRawGraceMs)) {
        client.out += client.frames;
        client.frames.clear();
    }
    while (!client.out.empty()) {
        const ssize_t n = ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
        if (n < 0) {
            return errno == EAGAIN || errno == EINTR;
        }
        client.Wrote(size_t(n));
    }
    return true;
}

void SocketcandServer::Run() {
    std::vector<pollfd> fds;
    std::vector<Client*> polled;  // the clients of fds[2] on
    for (;;) {
        fds.clear();
        polled.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listener_->Fd(), POLLIN, 0});
        int timeout = listener_->NextTryMs();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) {
                return;
            }
            for (auto& client : clients_) {
                if (client->closed) {
                    continue;
                }
                if (!Flush(*client)) {
                    client->Wrote(client->out.size());
                }
                const bool held = client->raw && !client->frames.empty();
                if (held && (timeout < 0 || timeout > kRawGraceMs / 4)) {
                    timeout = kRawGraceMs / 4;
                }
                fds.push_back(Events(*client));
                polled.push_back(client.get());
            }
        }
        if (!newcomers_.empty() && (timeout < 0 || timeout > kFullGraceMs / 10)) {
            timeout = kFullGraceMs / 10;  // a newcomer's time is looked at
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        if (listener_->RetryIfDue() && served_) {
            served_();
        }
        Hear(fds.data() + 2, polled);
        // After the clients that left: their places are free.
        if (fds[1].revents & POLLIN) {
            Accept();
        }
        SeatWaiting();
    }
}

}  // namespace sim
