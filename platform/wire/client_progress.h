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

// Octets waiting unread in the socket of the client at `client` connected to `server` on this
// host; nullopt when no such socket is known here (a client elsewhere, no diagnostics).
std::optional<uint64_t> ClientUnread(const sockaddr_in& client, const sockaddr_in& server);

// Of `handed` octets the kernel took for fd (a connection whose peer is `client`, on local
// address `server`), those its client has read. A client elsewhere has read what its host
// acknowledged.
uint64_t ClientRead(int fd, uint64_t handed, const sockaddr_in& client, const sockaddr_in& server);

}  // namespace net
