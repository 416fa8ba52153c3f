#pragma once
// What the client of a host TCP connection has itself read of what was written to it. The
// kernel's acceptance of a write is not the client's: the connection's socket holds what the
// client's host has not acknowledged (SIOCOUTQ), and a client on this host's loopback holds
// what it has not read in its own socket (its receive queue, from the kernel's socket
// diagnostics). Neither is progress.

#include <netinet/in.h>

#include <cstdint>
#include <optional>

namespace net {

// Octets still in fd's send queue, or nullopt when the kernel does not say.
std::optional<uint64_t> UnsentOctets(int fd);

// What the kernel's socket diagnostics say of the socket of the client at `client` connected to
// `server` on this host.
struct ClientQueue {
    // False when the kernel gave no answer in time (a loaded host): nothing can be told now.
    bool answered = true;
    // Octets waiting unread in the client's socket; nullopt when no such socket is known here (a
    // client elsewhere, its socket gone, no diagnostics on this host).
    std::optional<uint64_t> unread;
};
ClientQueue ClientUnread(const sockaddr_in& client, const sockaddr_in& server);

// Of `handed` octets the kernel took for fd (a connection whose peer is `client`, on local
// address `server`), those its client has read. A client elsewhere has read what its host
// acknowledged. Nullopt when it cannot be told now: the kernel left the question unanswered, and
// a client's unread octets are never taken for read.
std::optional<uint64_t> ClientRead(int fd, uint64_t handed, const sockaddr_in& client,
                                   const sockaddr_in& server);
// The same from its two answers: fd's unsent octets, asked first, then the client's queue. The
// client's queue may be asked later, without fd (a client that read meanwhile has read no less).
std::optional<uint64_t> ClientReadOf(uint64_t handed, std::optional<uint64_t> unsent,
                                     const ClientQueue& queue);

// The questions go to fd rather than to the process's diagnostics socket (-1: to that again),
// sent on it as on a connected socket. Tests give a socket that never answers, or one whose
// other end holds the question.
void AskDiagnosticsOn(int fd);

}  // namespace net
