#include "platform/wire/client_progress.h"

#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace net {

namespace {

// One diagnostics socket for the process, opened at the first question.
std::mutex g_diagLock;
int g_diag = -2;   // -2: not opened yet (or no descriptor was free); -1: none to be had
int g_askOn = -1;  // a socket the questions go to instead (tests)
uint32_t g_sequence = 0;

int DiagSocket() {
    if (g_diag == -2) {
        g_diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (g_diag < 0 && (errno == EMFILE || errno == ENFILE)) {
            g_diag = -2;  // out of descriptors for now: asked again at the next question
        } else if (g_diag >= 0) {
            const timeval wait{0, 100000};  // a question is never left waiting long
            ::setsockopt(g_diag, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        }
    }
    return g_diag;
}

}  // namespace

std::optional<uint64_t> UnsentOctets(int fd) {
    int octets = 0;
    if (::ioctl(fd, SIOCOUTQ, &octets) != 0 || octets < 0) {
        return std::nullopt;
    }
    return uint64_t(octets);
}

void AskDiagnosticsOn(int fd) {
    std::lock_guard<std::mutex> guard(g_diagLock);
    g_askOn = fd;
}

ClientQueue ClientUnread(const sockaddr_in& client, const sockaddr_in& server) {
    if (client.sin_family != AF_INET || ntohl(client.sin_addr.s_addr) >> 24 != 127) {
        return {};  // only a client on this host's loopback can be asked after
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.request.sdiag_family = AF_INET;
    question.request.sdiag_protocol = IPPROTO_TCP;
    question.request.idiag_states = ~0U;
    // The client's own socket: its source is the client, its destination the server.
    question.request.id.idiag_sport = client.sin_port;
    question.request.id.idiag_dport = server.sin_port;
    question.request.id.idiag_src[0] = client.sin_addr.s_addr;
    question.request.id.idiag_dst[0] = server.sin_addr.s_addr;
    question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    std::lock_guard<std::mutex> guard(g_diagLock);
    question.header.nlmsg_seq = ++g_sequence;
    const int diag = g_askOn >= 0 ? g_askOn : DiagSocket();
    const ClientQueue unanswered{false, std::nullopt};
    if (diag == -2) {
        return unanswered;
    }
    if (diag < 0) {
        return {};
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // A test's socket is connected to its asker.
    const ssize_t sent = diag == g_askOn
                             ? ::send(diag, &question, sizeof question, MSG_NOSIGNAL)
                             : ::sendto(diag, &question, sizeof question, 0,
                                        reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    if (sent != ssize_t(sizeof question)) {
        return unanswered;
    }
    alignas(nlmsghdr) uint8_t answer[1024];
    for (;;) {
        const ssize_t got = ::recv(diag, answer, sizeof answer, 0);
        if (got <= 0) {
            return unanswered;  // not in time: its late answer is read as a stale one
        }
        // Each message: its header, then its payload, aligned (the macros of netlink.h compare
        // the header's unsigned length with a signed one). Answers to earlier questions that
        // timed out are passed over; the answer to this one is the socket's, or an error (no
        // such socket).
        ClientQueue queue;
        bool mine = false;
        size_t at = 0;
        while (at + sizeof(nlmsghdr) <= size_t(got)) {
            const auto* h = reinterpret_cast<const nlmsghdr*>(answer + at);
            if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > size_t(got) - at) {
                break;
            }
            if (h->nlmsg_seq == question.header.nlmsg_seq) {
                mine = true;
                if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                    h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                    const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                    queue.unread = message->idiag_rqueue;
                }
            }
            at += NLMSG_ALIGN(h->nlmsg_len);
        }
        if (mine) {
            return queue;
        }
    }
}

std::optional<uint64_t> ClientReadOf(uint64_t handed, std::optional<uint64_t> unsent,
                                     const ClientQueue& queue) {
    if (!unsent) {
        return 0;
    }
    if (!queue.answered) {
        return std::nullopt;
    }
    const uint64_t left = handed > *unsent ? handed - *unsent : 0;
    const uint64_t unread = queue.unread.value_or(0);
    return left > unread ? left - unread : 0;
}

std::optional<uint64_t> ClientRead(int fd, uint64_t handed, const sockaddr_in& client,
                                   const sockaddr_in& server) {
    const std::optional<uint64_t> unsent = UnsentOctets(fd);
    return ClientReadOf(handed, unsent, ClientUnread(client, server));
}

}  // namespace net
