// Slirp makes six kernel calls for each datagram it forwards (poll, error queue, size, read in;
// TTL, send out), and on a virtual machine each kernel call is dear. Most of them are answered
// here, in the process's own setsockopt, recvmsg, ioctl, recvfrom, recv, send, shutdown and
// close:
// - it sets a socket's IP_TTL before each send, nearly always to the value the socket has;
// - it reads a socket's error queue before each receive, where our poll has just told whether
//   the queue holds anything (a queued error always raises POLLERR);
// - when it asks the size of the next datagram on a readable datagram socket, every datagram
//   waiting there (up to eight) is taken in one call; its reads of that socket, and the next polls,
//   are then answered from what was taken, in order;
// - a connection it accepts on a forward's listener is made non-blocking by the accept, and has the
//   options slirp sets on it from the listener (which gets them when it listens): slirp's fcntl and
//   setsockopt calls that ask for what it has are answered, and so are its questions for the peer
//   and the pending error at the end while the poll shows no error on it; what it sends there,
//   and the connection's shutdown and close, go to the ConnectionWriter's thread in order. Its
//   close while slirp has not shut its own sending down (the controller cut the connection),
//   and the client has not closed its side or has not read all that slirp sent it, resets the
//   client at once, dropping what is queued: a client never meets an orderly end after
//   something meant for it was dropped.
// Only calls made while a thread runs slirp inside a SlirpCallScope are answered here (reads of
// a socket with datagrams taken ahead, by anyone); everything else goes to the C library.
// Scopes are opened only under the wire's lock (SlirpWire), which guards slirp; what is kept here
// has locks of its own, taken after the wire's, as close() may come from any thread.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace net {

class SlirpCallScope {
public:
    // `polled`: the poll set whose results slirp is about to read, or null outside a poll round.
    explicit SlirpCallScope(const std::vector<pollfd>* polled = nullptr);
    ~SlirpCallScope();
    SlirpCallScope(const SlirpCallScope&) = delete;
    SlirpCallScope& operator=(const SlirpCallScope&) = delete;

    const std::vector<pollfd>* Polled() const { return polled_; }

private:
    SlirpCallScope* outer_;
    const std::vector<pollfd>* polled_;
};

// While one exists on a thread, slirp's listens on host ports (its forwards) get a queue of
// many connections instead of one.
class ForwardScope {
public:
    ForwardScope();
    ~ForwardScope();
    ForwardScope(const ForwardScope&) = delete;
    ForwardScope& operator=(const ForwardScope&) = delete;
};

// Calls answered here since the process began.
struct SlirpCallFigures {
    uint64_t ttlKept = 0;              // IP_TTL set to the value the socket had
    uint64_t errorQueueEmpty = 0;      // error queue read after a poll that found no error
    uint64_t readAhead = 0;            // datagrams read ahead, then handed to a read
    uint64_t connectionCallsKept = 0;  // fcntl, setsockopt, getpeername, SO_ERROR of connections
};
SlirpCallFigures GetSlirpCallFigures();

// TCP connections slirp holds on host sockets now: accepted on a forward, or made for the
// controller's own connections (in a SlirpCallScope). Listeners are not counted.
size_t SlirpConnections();

// A client of a connection slirp accepted on a forward that has gone: the forward's port on the
// host and the client's port.
struct GoneClient {
    uint16_t hostPort = 0;
    uint16_t clientPort = 0;
};
// Before a poll: appends to fds, with no events of their own (errors and hang-ups are always
// reported), every connection accepted on a forward that the controller has not closed and whose
// client was not found gone yet; also those slirp does not poll now (its buffer toward the
// controller is full, or it has nothing to write).
void WatchClients(std::vector<pollfd>& fds);
// After the poll, before slirp reads its results (which may close the descriptors): the
// connections of those that the poll found in error or hung up, each told once. Their client
// reset them, or its host did: a socket closed there answers what is sent to it with a reset.
std::vector<GoneClient> GoneClients(const std::vector<pollfd>& fds);

// What the client of a connection slirp accepted on a forward has read of what was sent to it.
struct ClientReport {
    uint16_t hostPort = 0;
    uint16_t clientPort = 0;
    uint64_t read = 0;  // octets since the connection began
};
// The clients that have read more since they were last measured, each measured at most every
// kMeasureMs while octets sent to it are unread (client_progress.h).
inline constexpr int64_t kMeasureMs = 100;
std::vector<ClientReport> MeasureClients(int64_t nowMs);
// Whether a client has octets sent to it unread (as last measured).
bool ClientsToMeasure();
// Whether a client ended its side since the last call: it is measured at the next round, not a
// round later, so that its connection's close need not wait for that round (a central system's
// poll opens and closes a connection per request).
bool MeasureDueNow();

// Before a poll: marks the descriptors with datagrams read ahead readable (and the others not)
// and returns true, so the round is served without the poll; false if nothing is held.
bool MarkReadAhead(std::vector<pollfd>& fds);

}  // namespace net
