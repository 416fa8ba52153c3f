#pragma once
// The controller's telnet console server: one per system, its state in statics. A thread of its
// own ("Server") listens on TCP port 23 of an IP instance, serves up to kConnections connections
// at once (further ones wait in the listen queue), strips the telnet negotiation from what
// arrives and hands every connection event to the console handler; the handler's reply and all
// text sent to a connection go out in order through its queue. A connection whose client does
// not take its output is held back: its input waits, text for it beyond its queue's bound is
// dropped, and it is ended once its client has taken nothing for kStallTicks. A connection that
// has not logged in within kLoginTicks of its acceptance is told so (kLoginTimedOut) and closed, so
// that silent clients do not keep the console from a technician. No thread but the server's own
// waits for a client.

#include <cstddef>
#include <cstdint>

#include "platform/kernel/tx_api.h"
#include "platform/net/nx_api.h"

// The console handler: event 1 connection ended, 2 new connection, 3 data received (data and
// length given). Returns 0 when it has a reply in *reply / *replyLength.
using TelnetConsoleHandler = UINT (*)(UINT event, ULONG_PTR connection, const UCHAR* data,
                                      ULONG length, const char** reply, ULONG* replyLength);

class CTelnetServer {
public:
    enum State : uint8_t { kNew = 0, kDeleted = 1, kCreated = 2, kStopped = 3, kStarted = 4 };
    static constexpr UINT kEventEnd = 1;
    static constexpr UINT kEventNew = 2;
    static constexpr UINT kEventData = 3;
    static constexpr UINT kPort = 23;
    static constexpr size_t kConnections = 4;
    static constexpr ULONG kWindowSize = 2048;
    static constexpr ULONG kStackSize = 2048;
    static constexpr UINT kPriority = 16;
    // A connection's input is taken only while its queue holds less than kQueueLimit octets;
    // text that finds no room within kQueueRoom is dropped for it. The command a connection runs
    // waits kCommandHoldTicks at most, in all, for room for its output. A connection whose text
    // waits and whose client takes none of it for kStallTicks is ended (reset).
    static constexpr size_t kQueueLimit = 16384;
    static constexpr size_t kQueueRoom = 2 * kQueueLimit;
    static constexpr ULONG kCommandHoldTicks = 50;
    static constexpr ULONG kStallTicks = 6000;
    // A connection not logged in this long after its acceptance is sent kLoginTimedOut and closed.
    static constexpr ULONG kLoginTicks = 6000;
    static constexpr char kLoginTimedOut[] = "\r\nLogin timed out\r\n";

    // ip and packetPool null: the controller's Ethernet instance and its pool, looked up by
    // Create (the network comes up after the console is built).
    CTelnetServer(NX_IP* ip, NX_PACKET_POOL* packetPool, TX_BYTE_POOL* stackPool);
    // Stop, then Delete; the statics return to the state of a new server.
    virtual ~CTelnetServer();
    CTelnetServer(const CTelnetServer&) = delete;
    CTelnetServer& operator=(const CTelnetServer&) = delete;

    // Each returns whether the wanted state was reached; a call in the wrong state does nothing.
    bool Create();  // 0 or 1 -> 2: sockets, and the server thread with a stack from the pool
    bool Start();   // 2 or 3 -> 4: listening
    bool Stop();    // 4 -> 3: listener and connections closed (the handler sees event 1)
    bool Delete();  // 2 and up -> 1

    // Queues text for a connection, in order: the server thread sends it as packets and the
    // peer's window allow. Returns at once; text that finds the queue full is dropped, except
    // that the output of the command the connection runs waits a little for room (see
    // telnet_server.cpp). False when the connection is not open.
    static bool Send(ULONG_PTR connection, const char* text, ULONG length);
    // The connection has logged in: the login time-out no longer ends it.
    static void LoggedIn(ULONG_PTR connection);
    // Texts dropped for a full queue since the boot.
    static ULONG DroppedTexts();
    // Forgets the server after the boot's kernel has gone (its threads and sockets went with
    // it): the statics return to the state of a new server.
    static void EndOfBoot();
    static void SetHandler(TelnetConsoleHandler handler);
    static uint8_t GetState();
    // Connections being served now.
    static size_t Connections();

    NX_IP* IpInstance() const { return ip_; }
    NX_PACKET_POOL* PacketPool() const { return packetPool_; }

private:
    static void ThreadEntry(ULONG_PTR input);

    NX_IP* ip_;
    NX_PACKET_POOL* packetPool_;
    TX_BYTE_POOL* stackPool_;
};
