/*
 * Carries TCP connections that the controller opens to one address and port, which slirp answers
 * itself, to a listener on the host's loopback. Observe reads each controller frame: on a new SYN
 * it opens the host connection, it records the controller's addresses and sequence numbers in
 * peer_, and it queues the end of a connection. The thread in Run reads the host socket into
 * pending_, hands those octets to slirp in Deliver, and closes queued descriptors and sends the
 * resets. slirp's write callback, Write, sends the controller's octets straight to the host
 * socket. generation_ rises with each new or ended connection, so work begun for a connection that
 * has since changed is dropped.
 */
#include "platform/wire/guest_forward.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/wire/slirp_calls.h"

extern "C" {
#include <slirp/libslirp.h>
}

namespace net {
namespace {

// Bits of the TCP flags octet (offset 13 of the TCP header).
constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10;
constexpr int kConnectWaitMs = 200;
constexpr int kIdleWaitMs = 1000;
constexpr int kRetryWaitMs = 5;  // slirp's connection is not ready for the host's octets yet
// Header lengths without options: the reset frames are built with exactly these, 14 + 20 + 20 = 54
// octets.
constexpr size_t kEthernet = 14, kIp = 20, kTcp = 20;

// The MAC pointers point into the parsed frame, so they are valid only while that frame lives.
struct TcpFrame {
    const uint8_t* destinationMac = nullptr;
    const uint8_t* sourceMac = nullptr;
    uint32_t source = 0, destination = 0;
    uint16_t sourcePort = 0, destinationPort = 0;
    uint32_t sequence = 0, acknowledgement = 0;
    uint8_t flags = 0;
    size_t payload = 0;
};

uint32_t GetBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, uint16_t(v >> 16));
    PutBe16(p + 2, uint16_t(v));
}

// The TCP fields of an IPv4 frame, false for anything else.
bool ParseTcp(const uint8_t* frame, size_t length, TcpFrame* out) {
    // Needs an Ethernet header and a minimal IP header, and EtherType 0x0800 (IPv4); a frame with
    // any other EtherType, a VLAN tag among them, is not parsed.
    if (length < kEthernet + kIp || frame[12] != 0x08 || frame[13] != 0x00) {
        return false;
    }
    const uint8_t* ip = frame + kEthernet;
    // IHL counts 32-bit words: 0x45 gives 5 * 4 = 20 octets.
    const size_t header = size_t(ip[0] & 0x0F) * 4;
    const size_t total = size_t(ip[2] << 8 | ip[3]);
    // The IP total length must fit in the frame, so trailing Ethernet padding is ignored, and must
    // hold a minimal TCP header; protocol 6 is TCP.
    if ((ip[0] >> 4) != 4 || header < kIp || ip[9] != 6 || total > length - kEthernet ||
        total < header + kTcp) {
        return false;
    }
    const uint8_t* tcp = ip + header;
    const size_t offset = size_t(tcp[12] >> 4) * 4;
    // The TCP data offset must also fit within the IP total length, so every field read below lies
    // inside the frame.
    if (offset < kTcp || header + offset > total) {
        return false;
    }
    out->destinationMac = frame;
    out->sourceMac = frame + 6;
    out->source = GetBe32(ip + 12);
    out->destination = GetBe32(ip + 16);
    out->sourcePort = uint16_t(tcp[0] << 8 | tcp[1]);
    out->destinationPort = uint16_t(tcp[2] << 8 | tcp[3]);
    out->sequence = GetBe32(tcp + 4);
    out->acknowledgement = GetBe32(tcp + 8);
    out->flags = tcp[13];
    // For example total 60, IP header 20 and TCP offset 32 leave 8 payload octets.
    out->payload = total - header - offset;
    return true;
}

// Internet checksum: big-endian 16-bit words are added to the starting sum (a pseudo-header, or
// 0), an odd last octet is padded with zero, carries are folded back in and the result is
// complemented; 0x1ABCD folds to 0xABCE.
uint16_t Checksum(uint32_t sum, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i += 2) {
        sum += uint32_t(p[i]) << 8 | (i + 1 < n ? p[i + 1] : 0u);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return uint16_t(~sum);
}

// A reset segment (RST, with ACK when acknowledgement is given) of 54 octets.
GuestForward::Frame ResetFrame(const uint8_t* fromMac, const uint8_t* toMac, uint32_t from,
                               uint32_t to, uint16_t fromPort, uint16_t toPort, uint32_t sequence,
                               const uint32_t* acknowledgement) {
    // Zero-filled, so the IP id, TOS and fragment fields, the TCP window and urgent pointer, an
    // absent acknowledgement, and both checksum fields before they are summed stay 0.
    GuestForward::Frame f(kEthernet + kIp + kTcp, 0);
    std::memcpy(f.data(), toMac, 6);
    std::memcpy(f.data() + 6, fromMac, 6);
    f[12] = 0x08;
    uint8_t* ip = f.data() + kEthernet;
    // Version 4 with IHL 5, TTL 64, protocol 6.
    ip[0] = 0x45;
    PutBe16(ip + 2, kIp + kTcp);
    ip[8] = 64;
    ip[9] = 6;
    PutBe32(ip + 12, from);
    PutBe32(ip + 16, to);
    // The header is summed while its checksum field is still zero, then the result is written into
    // it.
    PutBe16(ip + 10, Checksum(0, ip, kIp));
    uint8_t* tcp = ip + kIp;
    PutBe16(tcp, fromPort);
    PutBe16(tcp + 2, toPort);
    PutBe32(tcp + 4, sequence);
    if (acknowledgement != nullptr) {
        PutBe32(tcp + 8, *acknowledgement);
    }
    // Data offset of 5 words, 20 octets, with no options.
    tcp[12] = 0x50;
    tcp[13] = uint8_t(kRst | (acknowledgement != nullptr ? kAck : 0));
    // Pseudo-header: both addresses as 16-bit halves, protocol 6 and the TCP length of 20;
    // Checksum folds the carries.
    const uint32_t pseudo = (from >> 16) + (from & 0xFFFF) + (to >> 16) + (to & 0xFFFF) + 6 + kTcp;
    PutBe16(tcp + 16, Checksum(pseudo, tcp, kTcp));
    return f;
}

// A connection to 127.0.0.1:port within a short wait, or -1.
int ConnectLoopback(uint16_t port) {
    // Non-blocking, so that the connect can be bounded by poll.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect reports EINPROGRESS; writability within kConnectWaitMs and a zero
    // SO_ERROR mean it succeeded, and a refused connection shows as a non-zero error.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (errno != EINPROGRESS || ::poll(&p, 1, kConnectWaitMs) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

std::string Dotted(uint32_t a) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                  a & 0xFF);
    return text;
}

}  // namespace

GuestForward::GuestForward(Config config, std::mutex& slirpLock, std::function<void()> wake,
                           std::function<void(const uint8_t*, size_t)> toController)
    : config_(std::move(config)),
      slirpLock_(slirpLock),
      wake_(std::move(wake)),
      toController_(std::move(toController)) {}

GuestForward::~GuestForward() {
    Stop();
}

bool GuestForward::Install(Slirp* slirp) {
    // A second Install fails; the pipe lets Observe and Stop wake the thread out of its poll.
    if (slirp_ != nullptr || ::pipe2(poke_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    in_addr address{};
    address.s_addr = htonl(config_.guestAddress);
    // slirp then calls Write, with this object as opaque, for the octets the controller sends to
    // guestAddress:guestPort.
    if (slirp_add_guestfwd(slirp, &Write, this, &address, config_.guestPort) != 0) {
        ::close(poke_[0]);
        ::close(poke_[1]);
        // Cleared so that Stop and Poke do not close or write to descriptors that are gone.
        poke_[0] = poke_[1] = -1;
        return false;
    }
    slirp_ = slirp;
    thread_ = std::thread([this] { Run(); });
    return true;
}

// stop_ is set under lock_ so that the thread sees it at the top of its loop, and Poke wakes it
// from poll; after this, Observe drops the forward's frames.
void GuestForward::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    Poke();
    if (thread_.joinable()) {
        thread_.join();
    }
    // After the join nothing else touches the descriptors: the current one and any the thread had
    // not yet closed are closed here.
    std::lock_guard<std::mutex> guard(lock_);
    if (fd_ >= 0) {
        closing_.push_back(fd_);
        fd_ = -1;
    }
    for (int fd : closing_) {
        ::close(fd);
    }
    closing_.clear();
    for (int& fd : poke_) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    slirp_ = nullptr;
}

// The pipe is non-blocking, so a full pipe does not block the writer; any byte already in it wakes
// the poll, so the result is ignored.
void GuestForward::Poke() {
    const char c = 1;
    if (poke_[1] >= 0) {
        [[maybe_unused]] ssize_t n = ::write(poke_[1], &c, 1);
    }
}

// Frames that are not TCP to the forward's address and port pass without being looked at.
bool GuestForward::Observe(const uint8_t* frame, size_t length) {
    TcpFrame tcp;
    if (!ParseTcp(frame, length, &tcp) || tcp.destination != config_.guestAddress ||
        tcp.destinationPort != config_.guestPort) {
        return true;
    }
    std::string line;
    bool pass = true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stop_) {
            return false;  // the wire stops: no host connection is opened any more
        }
        // The tracked connection is told apart by the controller's source port alone.
        const bool current = live_ && tcp.sourcePort == peer_.controllerPort;
        // A SYN without ACK that does not belong to the current connection opens a new host
        // connection; a retransmitted SYN of the current one does not.
        if ((tcp.flags & (kSyn | kAck)) == kSyn && !current) {
            const int fd = ConnectLoopback(config_.hostPort);
            // The SYN is dropped, so slirp never answers and the controller's connect fails; the
            // report is made once until a session opens again.
            if (fd < 0) {
                ++refused_;
                pass = false;
                if (!reported_ && config_.log) {
                    reported_ = true;
                    line = "net: nothing listens on 127.0.0.1:" + std::to_string(config_.hostPort) +
                           " for " + Dotted(config_.guestAddress) + ":" +
                           std::to_string(config_.guestPort) + "\n";
                }
            } else {
                // A live connection replaced by a new one is reset by the thread, and its host
                // descriptor closed.
                if (live_) {
                    resets_.push_back(peer_);
                }
                if (fd_ >= 0) {
                    closing_.push_back(fd_);
                }
                fd_ = fd;
                peer_ = Peer{};
                std::memcpy(peer_.controllerMac, tcp.sourceMac, 6);
                std::memcpy(peer_.deviceMac, tcp.destinationMac, 6);
                peer_.controllerAddress = tcp.source;
                peer_.controllerPort = tcp.sourcePort;
                live_ = true;
                // Raising the generation makes the thread discard reads and deliveries begun for
                // the old connection; pending_ is cleared so its host octets never reach the new
                // one.
                ++generation_;
                ++sessions_;
                reported_ = false;
                hostEnded_ = false;
                pending_.clear();
                // Wakes the thread so that it polls the new descriptor.
                Poke();
            }
        }
        if (pass && live_ && tcp.sourcePort == peer_.controllerPort) {
            // SYN and FIN each take one sequence number: sequence 1000 with 10 payload octets and
            // a FIN gives nextSequence 1011.
            const uint32_t consumed =
                uint32_t(tcp.payload) + ((tcp.flags & kSyn) ? 1 : 0) + ((tcp.flags & kFin) ? 1 : 0);
            peer_.nextSequence = tcp.sequence + consumed;
            // The controller's first ACK names slirp's next octet: the base that Reset adds the
            // handed octets to.
            if ((tcp.flags & kAck) && !peer_.established) {
                peer_.established = true;
                peer_.deviceSequence = tcp.acknowledgement;
            }
            if (tcp.flags & (kFin | kRst)) {
                // slirp ends neither side of a guest forward's connection: after a FIN both are
                // reset (a RST the controller sent ends slirp's by itself).
                if (fd_ >= 0) {
                    closing_.push_back(fd_);
                    fd_ = -1;
                }
                // Only a FIN queues resets; a RST from the controller already ends slirp's
                // connection.
                if (tcp.flags & kFin) {
                    resets_.push_back(peer_);
                }
                live_ = false;
                hostEnded_ = false;
                ++generation_;
                pending_.clear();
                Poke();
            }
        }
    }
    // The log is called after lock_ is released.
    if (!line.empty()) {
        config_.log(line);
    }
    return pass;
}

// Called by slirp under slirpLock, and takes lock_ after it, as the lock order requires. It
// reports every octet as written, whatever send returns and even with no host connection open.
ssize_t GuestForward::Write(const void* data, size_t length, void* opaque) {
    auto* self = static_cast<GuestForward*>(opaque);
    std::lock_guard<std::mutex> guard(self->lock_);
    if (self->fd_ >= 0) {
        [[maybe_unused]] ssize_t n = ::send(self->fd_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return ssize_t(length);
}

// slirp's connection reset as if by the controller, and the controller's as if by the device.
void GuestForward::Reset(const Peer& peer) {
    // Toward slirp, as if from the controller: RST only, at the controller's next sequence number.
    const Frame toSlirp =
        ResetFrame(peer.controllerMac, peer.deviceMac, peer.controllerAddress, config_.guestAddress,
                   peer.controllerPort, config_.guestPort, peer.nextSequence, nullptr);
    // Exactly the controller's next expected octet: everything slirp was handed went out before.
    const uint32_t sequence = peer.deviceSequence + peer.handed;
    // Toward the controller, as if from the device: RST with ACK of the controller's next octet.
    const Frame toController =
        ResetFrame(peer.deviceMac, peer.controllerMac, config_.guestAddress, peer.controllerAddress,
                   config_.guestPort, peer.controllerPort, sequence, &peer.nextSequence);
    {
        // Held without lock_, which is taken only afterwards, as the lock order requires;
        // toController_ runs under slirpLock.
        std::lock_guard<std::mutex> slirp(slirpLock_);
        SlirpCallScope scope;
        slirp_input(slirp_, toSlirp.data(), int(toSlirp.size()));
        if (toController_) {
            toController_(toController.data(), toController.size());
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    ++resetCount_;
}

bool GuestForward::Deliver() {
    std::vector<uint8_t> data;
    uint32_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (pending_.empty()) {
            return false;
        }
        // A copy, so that slirp is called without lock_ held.
        data = pending_;
        generation = generation_;
    }
    size_t taken = 0;
    {
        std::lock_guard<std::mutex> slirp(slirpLock_);
        SlirpCallScope scope;
        in_addr address{};
        address.s_addr = htonl(config_.guestAddress);
        // How much slirp's connection can take now: with room 1000 and 4096 pending, 1000 are
        // handed and the rest wait for the next round.
        const size_t room = slirp_socket_can_recv(slirp_, address, config_.guestPort);
        if (room > 0) {
            taken = std::min(room, data.size());
            slirp_socket_recv(slirp_, address, config_.guestPort, data.data(), int(taken));
        }
    }
    if (taken == 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // If the connection changed while slirp was called, pending_ belongs to another one and is
    // left as it is; handed counts what slirp took, for the reset's sequence number.
    if (generation == generation_ && pending_.size() >= taken) {
        pending_.erase(pending_.begin(), pending_.begin() + long(taken));
        peer_.handed += uint32_t(taken);
    }
    return true;
}

void GuestForward::Run() {
    for (;;) {
        int fd = -1;
        uint32_t generation = 0;
        bool waiting = false;
        bool full = false;
        std::vector<int> ended;
        std::vector<Peer> resets;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stop_) {
                return;
            }
            // A host that closed: once what it sent has been handed on, the connection ends.
            if (hostEnded_ && pending_.empty()) {
                hostEnded_ = false;
                if (live_) {
                    resets_.push_back(peer_);
                    live_ = false;
                }
                // The generation rises even when no connection was live, so a read begun before is
                // discarded.
                ++generation_;
            }
            fd = fd_;
            generation = generation_;
            waiting = !pending_.empty();
            // At kMaxPending the host descriptor is not polled, so the host is not read until
            // slirp takes more.
            full = pending_.size() >= kMaxPending;
            // The queues are taken whole, so descriptors are closed and resets sent outside lock_.
            ended.swap(closing_);
            resets.swap(resets_);
        }
        for (int old : ended) {
            ::close(old);
        }
        for (const Peer& peer : resets) {
            Reset(peer);
        }
        // The wire's loop is woken so that the frames slirp emitted for the resets go out.
        if (!resets.empty() && wake_) {
            wake_();
        }
        // poll ignores an entry with descriptor -1; a short wait while octets are pending lets
        // Deliver retry once slirp is ready.
        pollfd fds[2] = {{poke_[0], POLLIN, 0}, {full ? -1 : fd, POLLIN, 0}};
        ::poll(fds, 2, waiting ? kRetryWaitMs : kIdleWaitMs);
        // Drained so that the pipe does not stay readable and make every poll return at once.
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(poke_[0], drain, sizeof drain) > 0) {
            }
        }
        // End of file, or an error other than EAGAIN or EINTR, ends the host side; the generation
        // and descriptor check discards a read from a connection that was replaced or ended
        // meanwhile.
        if (!full && fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            uint8_t buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            std::lock_guard<std::mutex> guard(lock_);
            if (generation == generation_ && fd == fd_) {
                if (n > 0) {
                    pending_.insert(pending_.end(), buffer, buffer + n);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    closing_.push_back(fd_);
                    fd_ = -1;
                    hostEnded_ = true;
                }
            }
        }
        // Runs every round, so pending octets are retried even when the poll found nothing.
        if (Deliver() && wake_) {
            wake_();
        }
    }
}

uint32_t GuestForward::Sessions() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sessions_;
}

uint32_t GuestForward::Refused() const {
    std::lock_guard<std::mutex> guard(lock_);
    return refused_;
}

uint32_t GuestForward::Resets() const {
    std::lock_guard<std::mutex> guard(lock_);
    return resetCount_;
}

}  // namespace net
