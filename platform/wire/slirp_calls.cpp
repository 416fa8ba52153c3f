#include "platform/wire/slirp_calls.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
// The host header redefines lwIP's TCP_MSS; keep lwIP's value for the code compiled after it.
#pragma push_macro("TCP_MSS")
#include <netinet/tcp.h>
#pragma pop_macro("TCP_MSS")
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/wire/client_progress.h"
#include "platform/wire/connection_writer.h"

namespace net {
namespace {

thread_local SlirpCallScope* tls_scope = nullptr;
thread_local bool t_forwarding = false;
constexpr int kForwardBacklog = 64;
// What the host holds of a forwarded connection's answers that its client has not read: the
// controller's own buffers are small, and a client that reads nothing should meet its window
// after little, not after the megabytes a host socket grows to.
constexpr int kForwardSendBuffer = 32 * 1024;
constexpr int kForwardSegment = 1460;  // an Ethernet frame's

// The IP_TTL each socket was last given here, by descriptor (0: not known). A descriptor's
// entry is forgotten whenever it is closed or handed out anew.
constexpr int kKnownDescriptors = 4096;
std::atomic<int> g_ttl[kKnownDescriptors];

std::atomic<uint64_t> g_ttlKept{0};
std::atomic<uint64_t> g_errorQueueEmpty{0};
std::atomic<uint64_t> g_readAhead{0};

// Datagrams read ahead from a datagram socket slirp reads: one kernel call takes up to
// kReadAhead of them, and slirp's own reads of that socket are then answered from here, in
// order, while its polls see it readable.
constexpr unsigned kReadAhead = 8;
constexpr size_t kLargestDatagram = 65536;
struct Datagram {
    std::vector<uint8_t> data;
    sockaddr_storage from{};
    socklen_t fromLength = 0;
};
struct ReadSocket {
    bool datagram = false;
    std::deque<Datagram> ahead;
};
std::mutex g_readLock;  // close() may come from any thread
std::unordered_map<int, ReadSocket> g_read;
std::atomic<size_t> g_aheadCount{0};   // datagrams held in g_read
std::atomic<size_t> g_readSockets{0};  // entries in g_read: while none, close() takes no lock

std::atomic<uint64_t> g_connectionCallsKept{0};

// Connections slirp accepted on a forward's listener: they are made non-blocking by the accept
// itself, and carry the listener's SO_REUSEADDR, SO_OOBINLINE and TCP_NODELAY (set to 1 there),
// so slirp's fcntl and setsockopt calls that ask for just that are answered here; the peer's
// address is kept for its getpeername while the connection shows no error.
constexpr int kAcceptedFlags = O_RDWR | O_NONBLOCK;  // what F_GETFL gives
struct AcceptedSocket {
    bool inherits = true;    // the three options are 1
    bool shutWrite = false;  // slirp shut its sending down: the controller closed, in order
    bool gone = false;       // its client was found gone (told once)
    uint16_t hostPort = 0;   // the forward's port on the host
    sockaddr_storage peer{};
    socklen_t peerLength = 0;
    sockaddr_in local{};     // the connection's own end
    uint64_t sent = 0;       // octets slirp sent (queued or taken by the kernel)
    uint64_t read = 0;       // of them, what its client had read when last measured
    int64_t measuredMs = 0;  // when
    uint64_t id = 0;         // tells a descriptor's connections apart
};
uint64_t g_acceptedIds = 0;                         // under g_acceptLock
std::mutex g_acceptLock;                            // close() may come from any thread
std::unordered_map<int, uint16_t> g_listening_fds;  // a forward's listener: its host port
std::unordered_map<int, AcceptedSocket> g_accepted;
std::unordered_set<int> g_outbound;  // stream sockets slirp made for the controller's connections
std::atomic<size_t> g_acceptEntries{0};  // entries in all three: while none, close() takes no lock

bool Known(int fd) {
    return fd >= 0 && fd < kKnownDescriptors;
}

void ForgetAccepted(int fd) {
    if (g_acceptEntries.load(std::memory_order_relaxed) == 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(g_acceptLock);
    const size_t gone = g_accepted.erase(fd) + g_listening_fds.erase(fd) + g_outbound.erase(fd);
    g_acceptEntries.fetch_sub(gone, std::memory_order_relaxed);
}

// Runs fn on what is kept of an accepted connection, under the lock; false if nothing is.
template <typename Fn>
bool WithAccepted(int fd, Fn fn) {
    if (g_acceptEntries.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_acceptLock);
    const auto found = g_accepted.find(fd);
    return found != g_accepted.end() && fn(found->second);
}

// A connection slirp accepted on a forward, in slirp's own call: its writes, shutdowns and close
// go to the ConnectionWriter.
bool Written(int fd) {
    return tls_scope != nullptr && WithAccepted(fd, [](AcceptedSocket&) { return true; });
}

// A connection slirp accepted, closed without the controller having closed its own end in order
// first (a reset, or slirp gave it up), while its client has not closed its side or has not read
// all that slirp sent it: the controller cut it, and what slirp still held for the client went
// with slirp's end. (A client that closed its side and has read everything has had its answers.)
bool Cut(int fd) {
    AcceptedSocket s;
    if (!WithAccepted(fd, [&s](AcceptedSocket& a) {
            s = a;
            return !a.shutWrite;
        })) {
        return false;
    }
    char byte = 0;
    if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0) {
        return true;
    }
    if (ConnectionWriter::Get().Queued(fd) != 0) {
        return true;
    }
    if (s.read >= s.sent) {
        return false;  // its client had read everything when last measured
    }
    const std::optional<uint64_t> unsent = UnsentOctets(fd);
    if (!unsent || *unsent != 0) {
        return true;  // its client's host has not taken everything
    }
    if (s.peer.ss_family != AF_INET) {
        return false;
    }
    // A measure the kernel left unanswered tells nothing: the client may not have it all.
    const std::optional<uint64_t> read =
        ClientRead(fd, s.sent, *reinterpret_cast<const sockaddr_in*>(&s.peer), s.local);
    return !read || *read < s.sent;
}

bool IsInherited(int level, int name) {
    return (level == SOL_SOCKET && (name == SO_REUSEADDR || name == SO_OOBINLINE)) ||
           (level == IPPROTO_TCP && name == TCP_NODELAY);
}

void Forget(int fd) {
    if (Known(fd)) {
        g_ttl[fd].store(0, std::memory_order_relaxed);
    }
    ForgetAccepted(fd);
    if (g_readSockets.load(std::memory_order_relaxed) == 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(g_readLock);
    const auto found = g_read.find(fd);
    if (found != g_read.end()) {
        g_aheadCount.fetch_sub(found->second.ahead.size(), std::memory_order_relaxed);
        g_read.erase(found);
        g_readSockets.fetch_sub(1, std::memory_order_relaxed);
    }
}

// What the poll slirp is reading found on `fd` (its events over every entry for it); -1 outside
// a poll round or for a descriptor it did not cover.
int PolledEvents(int fd) {
    const std::vector<pollfd>* polled = tls_scope != nullptr ? tls_scope->Polled() : nullptr;
    if (polled == nullptr) {
        return -1;
    }
    int events = -1;
    for (const pollfd& p : *polled) {
        if (p.fd == fd) {
            events = std::max(events, 0) | p.revents;
        }
    }
    return events;
}

// Whether the poll slirp is reading found `fd` without error or hang-up.
bool PolledClean(int fd) {
    const int polled = PolledEvents(fd);
    return polled >= 0 && !(polled & (POLLERR | POLLHUP | POLLNVAL));
}

// Reads ahead from `fd` if nothing is held for it yet; the size of the first datagram held.
bool ReadAhead(int fd, int* size) {
    std::lock_guard<std::mutex> guard(g_readLock);
    auto [entry, added] = g_read.try_emplace(fd);
    ReadSocket& socket = entry->second;
    if (added) {
        g_readSockets.fetch_add(1, std::memory_order_relaxed);
        int type = 0;
        socklen_t length = sizeof type;
        socket.datagram =
            ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
    }
    if (!socket.datagram) {
        return false;
    }
    if (socket.ahead.empty()) {
        static std::vector<uint8_t> scratch(size_t(kReadAhead) * kLargestDatagram);
        mmsghdr messages[kReadAhead]{};
        iovec vectors[kReadAhead];
        sockaddr_storage from[kReadAhead];
        for (unsigned i = 0; i < kReadAhead; ++i) {
            vectors[i] = {scratch.data() + i * kLargestDatagram, kLargestDatagram};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &from[i];
            messages[i].msg_hdr.msg_namelen = sizeof from[i];
        }
        const int got = ::recvmmsg(fd, messages, kReadAhead, MSG_DONTWAIT, nullptr);
        for (int i = 0; i < got; ++i) {
            const uint8_t* data = scratch.data() + size_t(i) * kLargestDatagram;
            Datagram& d = socket.ahead.emplace_back();
            d.data.assign(data, data + std::min<size_t>(messages[i].msg_len, kLargestDatagram));
            d.fromLength = std::min<socklen_t>(messages[i].msg_hdr.msg_namelen, sizeof d.from);
            std::memcpy(&d.from, &from[i], d.fromLength);
        }
        g_aheadCount.fetch_add(socket.ahead.size(), std::memory_order_relaxed);
    }
    if (socket.ahead.empty()) {
        return false;
    }
    *size = int(socket.ahead.front().data.size());
    return true;
}

// A read of `fd` answered from what is held for it, if anything is.
bool TakeAhead(int fd, void* buffer, size_t length, int flags, sockaddr* from,
               socklen_t* fromLength, ssize_t* result) {
    if (g_aheadCount.load(std::memory_order_relaxed) == 0 || (flags & MSG_ERRQUEUE)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_readLock);
    const auto found = g_read.find(fd);
    if (found == g_read.end() || found->second.ahead.empty()) {
        return false;
    }
    std::deque<Datagram>& ahead = found->second.ahead;
    const Datagram& d = ahead.front();
    const size_t copied = std::min(length, d.data.size());
    if (copied > 0) {
        std::memcpy(buffer, d.data.data(), copied);
    }
    if (from != nullptr && fromLength != nullptr) {
        std::memcpy(from, &d.from, std::min(*fromLength, d.fromLength));
        *fromLength = d.fromLength;
    }
    *result = ssize_t((flags & MSG_TRUNC) ? d.data.size() : copied);
    if (!(flags & MSG_PEEK)) {
        ahead.pop_front();
        g_aheadCount.fetch_sub(1, std::memory_order_relaxed);
        g_readAhead.fetch_add(1, std::memory_order_relaxed);
    }
    return true;
}

// The next definition of a C library call after this program's own.
template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

SlirpCallScope::SlirpCallScope(const std::vector<pollfd>* polled)
    : outer_(tls_scope), polled_(polled) {
    tls_scope = this;
}

SlirpCallScope::~SlirpCallScope() {
    tls_scope = outer_;
}

ForwardScope::ForwardScope() {
    t_forwarding = true;
}

ForwardScope::~ForwardScope() {
    t_forwarding = false;
}

SlirpCallFigures GetSlirpCallFigures() {
    return {g_ttlKept.load(std::memory_order_relaxed),
            g_errorQueueEmpty.load(std::memory_order_relaxed),
            g_readAhead.load(std::memory_order_relaxed),
            g_connectionCallsKept.load(std::memory_order_relaxed)};
}

size_t SlirpConnections() {
    if (g_acceptEntries.load(std::memory_order_relaxed) == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(g_acceptLock);
    return g_accepted.size() + g_outbound.size();
}

bool MarkReadAhead(std::vector<pollfd>& fds) {
    if (g_aheadCount.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_readLock);
    bool any = false;
    for (pollfd& p : fds) {
        const auto found = g_read.find(p.fd);
        p.revents = found != g_read.end() && !found->second.ahead.empty() ? POLLIN : 0;
        any = any || p.revents != 0;
    }
    return any;
}

void WatchClients(std::vector<pollfd>& fds) {
    if (g_acceptEntries.load(std::memory_order_relaxed) == 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(g_acceptLock);
    for (const auto& [fd, accepted] : g_accepted) {
        if (!accepted.shutWrite && !accepted.gone) {
            fds.push_back(pollfd{fd, 0, 0});
        }
    }
}

std::vector<GoneClient> GoneClients(const std::vector<pollfd>& fds) {
    std::vector<GoneClient> gone;
    if (g_acceptEntries.load(std::memory_order_relaxed) == 0) {
        return gone;
    }
    std::lock_guard<std::mutex> guard(g_acceptLock);
    for (const pollfd& p : fds) {
        if (!(p.revents & (POLLERR | POLLHUP))) {
            continue;
        }
        const auto found = g_accepted.find(p.fd);
        if (found == g_accepted.end()) {
            continue;
        }
        AcceptedSocket& s = found->second;
        if (s.shutWrite || s.gone || s.peer.ss_family != AF_INET) {
            continue;
        }
        s.gone = true;
        const auto* peer = reinterpret_cast<const sockaddr_in*>(&s.peer);
        gone.push_back(GoneClient{s.hostPort, ntohs(peer->sin_port)});
    }
    return gone;
}

bool ClientsToMeasure() {
    if (g_acceptEntries.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_acceptLock);
    for (const auto& [fd, s] : g_accepted) {
        if (!s.gone && s.read < s.sent) {
            return true;
        }
    }
    return false;
}

namespace {
std::atomic<bool> g_measureDue{false};

// slirp read the end of a client's stream: its reads are due to be measured at once.
void ClientEndedItsSide(int fd) {
    if (WithAccepted(fd, [](AcceptedSocket& s) {
            s.measuredMs = INT64_MIN / 2;
            return s.read < s.sent;
        })) {
        g_measureDue.store(true, std::memory_order_relaxed);
    }
}
}  // namespace

bool MeasureDueNow() {
    return g_measureDue.exchange(false, std::memory_order_relaxed);
}

std::vector<ClientReport> MeasureClients(int64_t nowMs) {
    std::vector<ClientReport> reports;
    if (g_acceptEntries.load(std::memory_order_relaxed) == 0) {
        return reports;
    }
    struct Due {
        int fd;
        uint64_t id;
        uint64_t sent;
        sockaddr_in client;
        sockaddr_in local;
    };
    std::vector<Due> due;
    {
        std::lock_guard<std::mutex> guard(g_acceptLock);
        for (auto& [fd, s] : g_accepted) {
            if (s.gone || s.peer.ss_family != AF_INET || s.read >= s.sent ||
                nowMs - s.measuredMs < kMeasureMs) {
                continue;
            }
            s.measuredMs = nowMs;
            due.push_back(
                Due{fd, s.id, s.sent, *reinterpret_cast<const sockaddr_in*>(&s.peer), s.local});
        }
    }
    // The kernel and the writer are asked without the lock (the writer closes descriptors, which
    // takes it).
    for (const Due& d : due) {
        const uint64_t queued = ConnectionWriter::Get().Queued(d.fd);
        const uint64_t handed = d.sent > queued ? d.sent - queued : 0;
        // A measure the kernel left unanswered is no progress: the next round asks again.
        const std::optional<uint64_t> read = ClientRead(d.fd, handed, d.client, d.local);
        if (!read) {
            continue;
        }
        std::lock_guard<std::mutex> guard(g_acceptLock);
        const auto found = g_accepted.find(d.fd);
        if (found == g_accepted.end() || found->second.id != d.id || *read <= found->second.read) {
            continue;
        }
        found->second.read = *read;
        reports.push_back(ClientReport{found->second.hostPort, ntohs(d.client.sin_port), *read});
    }
    return reports;
}

}  // namespace net

// The process's own definitions of these calls, ahead of the C library's.

extern "C" int setsockopt(int fd, int level, int name, const void* value,
                          socklen_t length) noexcept {
    using Function = int (*)(int, int, int, const void*, socklen_t);
    static const Function next = net::Next<Function>("setsockopt");
    if (net::IsInherited(level, name)) {
        int on = 0;
        const bool one = value != nullptr && length == sizeof on &&
                         (std::memcpy(&on, value, sizeof on), on == 1);
        if (net::tls_scope != nullptr && net::WithAccepted(fd, [one](net::AcceptedSocket& s) {
                if (one && s.inherits) {
                    return true;
                }
                s.inherits = false;  // set otherwise from now on
                return false;
            })) {
            net::g_connectionCallsKept.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
        return next(fd, level, name, value, length);
    }
    if (level != IPPROTO_IP || name != IP_TTL || !net::Known(fd)) {
        return next(fd, level, name, value, length);
    }
    int ttl = 0;
    const bool plain = value != nullptr && length == sizeof ttl;
    if (plain) {
        std::memcpy(&ttl, value, sizeof ttl);
    }
    const bool cacheable = plain && ttl >= 1 && ttl <= 255 && net::tls_scope != nullptr;
    if (cacheable && net::g_ttl[fd].load(std::memory_order_relaxed) == ttl) {
        net::g_ttlKept.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    const int result = next(fd, level, name, value, length);
    net::g_ttl[fd].store(cacheable && result == 0 ? ttl : 0, std::memory_order_relaxed);
    return result;
}

extern "C" ssize_t recvmsg(int fd, msghdr* message, int flags) {
    using Function = ssize_t (*)(int, msghdr*, int);
    static const Function next = net::Next<Function>("recvmsg");
    const int polled = (flags & MSG_ERRQUEUE) ? net::PolledEvents(fd) : -1;
    if (polled >= 0 && !(polled & (POLLERR | POLLNVAL))) {
        net::g_errorQueueEmpty.fetch_add(1, std::memory_order_relaxed);
        errno = EAGAIN;
        return -1;
    }
    return next(fd, message, flags);
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    using Function = int (*)(int, unsigned long, void*);
    static const Function next = net::Next<Function>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == FIONREAD && argument != nullptr) {
        const int polled = net::PolledEvents(fd);
        int size = 0;
        if (polled > 0 && (polled & POLLIN) && net::ReadAhead(fd, &size)) {
            std::memcpy(argument, &size, sizeof size);
            return 0;
        }
    }
    return next(fd, request, argument);
}

extern "C" ssize_t recvfrom(int fd, void* buffer, size_t length, int flags, sockaddr* from,
                            socklen_t* fromLength) {
    using Function = ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*);
    static const Function next = net::Next<Function>("recvfrom");
    ssize_t result = 0;
    if (net::TakeAhead(fd, buffer, length, flags, from, fromLength, &result)) {
        return result;
    }
    return next(fd, buffer, length, flags, from, fromLength);
}

extern "C" ssize_t recv(int fd, void* buffer, size_t length, int flags) {
    using Function = ssize_t (*)(int, void*, size_t, int);
    static const Function next = net::Next<Function>("recv");
    ssize_t result = 0;
    if (net::TakeAhead(fd, buffer, length, flags, nullptr, nullptr, &result)) {
        return result;
    }
    result = next(fd, buffer, length, flags);
    if (result == 0 && length != 0 && !(flags & MSG_PEEK)) {
        net::ClientEndedItsSide(fd);
    }
    return result;
}

// slirp listens on a forwarded host port with a queue of one connection: when the process is
// busy, a second client's connection is refused by the host and waits a second for its retry.
// The forwards are made in a ForwardScope; their listens get a queue of their own.
// A forward's listener also gets the options slirp gives each connection it accepts there, which
// those connections then have from the start, their small send buffer, and Ethernet's segment
// size: a client's receive window then opens as it reads, not a loopback segment (64 KiB) at a
// time, so that the pace of a client that reads slowly reaches the controller.
extern "C" int listen(int fd, int backlog) noexcept {
    using Function = int (*)(int, int);
    static const Function next = net::Next<Function>("listen");
    if (!net::t_forwarding) {
        return next(fd, backlog);
    }
    const int result = next(fd, std::max(backlog, net::kForwardBacklog));
    int type = 0;
    socklen_t typeLength = sizeof type;
    const int on = 1;
    if (result == 0 && ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 &&
        type == SOCK_STREAM && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        ::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on) == 0 &&
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 &&
        ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &net::kForwardSegment,
                     sizeof net::kForwardSegment) == 0 &&
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &net::kForwardSendBuffer,
                     sizeof net::kForwardSendBuffer) == 0) {
        sockaddr_in local{};
        socklen_t localLength = sizeof local;
        const uint16_t port =
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
                    local.sin_family == AF_INET
                ? ntohs(local.sin_port)
                : 0;
        std::lock_guard<std::mutex> guard(net::g_acceptLock);
        if (net::g_listening_fds.insert_or_assign(fd, port).second) {
            net::g_acceptEntries.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return result;
}

extern "C" int close(int fd) {
    using Function = int (*)(int);
    static const Function next = net::Next<Function>("close");
    // A connection the controller cut reaches its client as a reset at once: what is queued
    // for the client, which it has not taken, goes.
    const bool cut = net::Cut(fd);
    // Also a close outside slirp's calls (its clean-up) of a connection with writes queued.
    const bool written = net::Written(fd) || net::ConnectionWriter::Get().Holds(fd);
    net::Forget(fd);
    if (cut) {
        net::ConnectionWriter::Get().Reset(fd);
        return 0;
    }
    if (written) {
        net::ConnectionWriter::Get().Close(fd);
        return 0;
    }
    return next(fd);
}

extern "C" ssize_t send(int fd, const void* buffer, size_t length, int flags) {
    using Function = ssize_t (*)(int, const void*, size_t, int);
    static const Function next = net::Next<Function>("send");
    if (!net::Written(fd)) {
        return next(fd, buffer, length, flags);
    }
    if (flags & MSG_OOB) {
        net::ConnectionWriter::Get().Flush();  // urgent data after what is queued
        return next(fd, buffer, length, flags);
    }
    const ssize_t sent = net::ConnectionWriter::Get().Send(fd, buffer, length);
    if (sent > 0) {
        net::WithAccepted(
            fd, [sent](net::AcceptedSocket& s) { return (s.sent += uint64_t(sent)) != 0; });
    }
    return sent;
}

extern "C" int shutdown(int fd, int how) noexcept {
    using Function = int (*)(int, int);
    static const Function next = net::Next<Function>("shutdown");
    if (!net::Written(fd)) {
        return next(fd, how);
    }
    if (how != SHUT_RD) {
        net::WithAccepted(fd, [](net::AcceptedSocket& s) { return s.shutWrite = true; });
    }
    net::ConnectionWriter::Get().Shutdown(fd, how);
    return 0;
}

extern "C" int socket(int domain, int type, int protocol) noexcept {
    using Function = int (*)(int, int, int);
    static const Function next = net::Next<Function>("socket");
    const int fd = next(domain, type, protocol);
    net::Forget(fd);
    if (fd >= 0 && net::tls_scope != nullptr && !net::t_forwarding &&
        (type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC)) == SOCK_STREAM) {
        std::lock_guard<std::mutex> guard(net::g_acceptLock);
        if (net::g_outbound.insert(fd).second) {
            net::g_acceptEntries.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return fd;
}

extern "C" int accept(int fd, sockaddr* address, socklen_t* length) {
    using Function = int (*)(int, sockaddr*, socklen_t*);
    static const Function next = net::Next<Function>("accept");
    using Accept4 = int (*)(int, sockaddr*, socklen_t*, int);
    static const Accept4 next4 = net::Next<Accept4>("accept4");
    bool listener = false;
    uint16_t hostPort = 0;
    if (net::tls_scope != nullptr && address != nullptr && length != nullptr &&
        net::g_acceptEntries.load(std::memory_order_relaxed) != 0) {
        std::lock_guard<std::mutex> guard(net::g_acceptLock);
        const auto found = net::g_listening_fds.find(fd);
        listener = found != net::g_listening_fds.end();
        hostPort = listener ? found->second : 0;
    }
    if (!listener) {
        const int connection = next(fd, address, length);
        net::Forget(connection);
        return connection;
    }
    const int connection = next4(fd, address, length, SOCK_NONBLOCK);
    net::Forget(connection);
    if (connection >= 0) {
        net::AcceptedSocket accepted;
        accepted.hostPort = hostPort;
        accepted.peerLength = std::min<socklen_t>(*length, sizeof accepted.peer);
        std::memcpy(&accepted.peer, address, accepted.peerLength);
        socklen_t localLength = sizeof accepted.local;
        ::getsockname(connection, reinterpret_cast<sockaddr*>(&accepted.local), &localLength);
        std::lock_guard<std::mutex> guard(net::g_acceptLock);
        accepted.id = ++net::g_acceptedIds;
        if (net::g_accepted.insert_or_assign(connection, accepted).second) {
            net::g_acceptEntries.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return connection;
}

// slirp makes each accepted connection non-blocking: F_GETFL, then F_SETFL with O_NONBLOCK.
extern "C" int fcntl64(int fd, int command, ...) {
    using Function = int (*)(int, int, void*);
    static const Function next = net::Next<Function>("fcntl64");
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (net::tls_scope != nullptr && (command == F_GETFL || command == F_SETFL)) {
        int answer = -1;
        const int wanted = int(reinterpret_cast<intptr_t>(argument));
        if (net::WithAccepted(fd, [&](net::AcceptedSocket&) {
                answer = command == F_GETFL ? net::kAcceptedFlags : 0;
                return command == F_GETFL || wanted == net::kAcceptedFlags;
            })) {
            net::g_connectionCallsKept.fetch_add(1, std::memory_order_relaxed);
            return answer;
        }
        if (command == F_SETFL) {
            net::ForgetAccepted(fd);  // flags of its own from now on
        }
    }
    return next(fd, command, argument);
}

// At a connection's end slirp asks for its peer, then its error, to tell a close from a reset.
extern "C" int getpeername(int fd, sockaddr* address, socklen_t* length) noexcept {
    using Function = int (*)(int, sockaddr*, socklen_t*);
    static const Function next = net::Next<Function>("getpeername");
    if (address != nullptr && length != nullptr && net::PolledClean(fd) &&
        net::WithAccepted(fd, [&](net::AcceptedSocket& s) {
            if (s.peerLength == 0) {
                return false;
            }
            std::memcpy(address, &s.peer, std::min(*length, s.peerLength));
            *length = s.peerLength;
            return true;
        })) {
        net::g_connectionCallsKept.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    return next(fd, address, length);
}

extern "C" int getsockopt(int fd, int level, int name, void* value, socklen_t* length) noexcept {
    using Function = int (*)(int, int, int, void*, socklen_t*);
    static const Function next = net::Next<Function>("getsockopt");
    // A pending error raises POLLERR: the poll said there is none.
    if (level == SOL_SOCKET && name == SO_ERROR && value != nullptr && length != nullptr &&
        *length >= socklen_t(sizeof(int)) && net::PolledClean(fd) &&
        net::WithAccepted(fd, [](net::AcceptedSocket&) { return true; })) {
        const int none = 0;
        std::memcpy(value, &none, sizeof none);
        *length = sizeof none;
        net::g_connectionCallsKept.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    return next(fd, level, name, value, length);
}

extern "C" int accept4(int fd, sockaddr* address, socklen_t* length, int flags) {
    using Function = int (*)(int, sockaddr*, socklen_t*, int);
    static const Function next = net::Next<Function>("accept4");
    const int connection = next(fd, address, length, flags);
    net::Forget(connection);
    return connection;
}
