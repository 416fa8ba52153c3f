#pragma once
// The TCP server channel and its five listener slots ("tcp thread"). Each port the controller
// listens on keeps a slot while any slot can be had: listening, or serving a connection. A
// connection that comes while the port's slots serve waits in the port's queue (the stack's) and
// takes a free slot at once (so connections that come together are served side by side); on an
// SNMP channel one that brought a request and found no slot within kWaitLimitTicks is reset, never
// left in silence. A slot that comes free goes first to a port that has no slot at all, then in
// turn to ports whose connections wait. Which connection waits, goes or gives way is the slot
// policy's (comm/tcp/tcp_slot_policy.h); the channel reads the facts and carries it out. While a
// port lacks a slot, a quiet connection gives its own up for it when that gives it one: a
// connection of that port, or of a port that keeps another slot; a port with no slot at all takes
// any. A slot hands what arrives to the channel until the peer closes, the stream breaks or nothing
// comes for kIdleTicks; the connection's end is its ServedConnection's (a reset when an answer
// meant for its client was lost). On an SNMP channel each connection's byte stream is cut into
// messages for the "ethernet_tcp" link and every answer goes back on the connection its request
// came on; with PMPP (9) or PPP (10) over TCP every byte goes to that link through the channel's
// link feed, its receive callback wakes the link, and the link's frames go back by SendLinkFrame.
// On the trap port (162) a central system holds a connection to fetch traps: what it sends is
// dropped, and a trap goes on every connection whose client reads (SendToReaders); a connection
// that waits for a slot there takes the place of the newest connection not yet settled there, or,
// with all settled, of the oldest (OnlyReceives). The channel
// keeps a record of its connections: when the one accepted last ends, the one accepted before it
// that is still served is the channel's connection again.
//
// Ring mode (the remote front panel on 15002): Listen with a ring size gives the channel a
// transmit ring that PutChar fills and FlushTx sends to every connection the channel serves, and
// a receive ring for each connection (the protocol does not matter). A connection is served from
// a resync point on (Resync: what is queued from there stands on its own). A new connection
// waits for the next one; so does a connection that could not take a frame at once (FlushTx
// never waits for a client), or whose client has taken nothing for kBehindTicks while output
// waits for it, once its client has taken all it was sent before (PeerWaits). Only what a served
// connection sends is read: the bytes of one that waits are dropped. A connection whose client
// has taken nothing for kBehindYieldTicks while output waits gives its slot to a connection that
// waits for one on its port.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "comm/drivers/ring_buffer.h"
#include "comm/ethernet/ethernet_link.h"
#include "comm/tcp/served_connection.h"
#include "comm/tcp/tcp_slot_policy.h"
#include "ntcip/ber_delimiter.h"
#include "platform/net/nx_api.h"

inline constexpr UINT kTrapTcpPort = 162;
inline constexpr uint8_t kEthernetProtocolPmpp = 9;
inline constexpr uint8_t kEthernetProtocolPpp = 10;

class CTCP_Server {
public:
    // The largest reply: the agent's transmit buffer (from the large pool above one packet).
    static constexpr size_t kMaxFrame = kSnmpMessageBufferSize;
    static constexpr size_t kSlots = tcp_policy::kSlots;
    // Connections a port holds while every slot is busy; they are served as slots come free
    // instead of being refused.
    static constexpr UINT kListenQueue = kSlots;
    static constexpr ULONG kStackSize = 2048;
    // A listening slot waits this long at a time; between waits a port that lost its slot gets
    // a free one.
    static constexpr ULONG kAcceptTicks = 500;
    static constexpr ULONG kIdleTicks = tcp_policy::kIdleTicks;
    // When a port lacks a listening slot, a connection idle this long since its last progress
    // (its last whole message) gives its slot up, or one that has brought no whole message since
    // it came this long: connections that open and never send cannot shut the others out.
    static constexpr ULONG kYieldTicks = tcp_policy::kYieldTicks;
    static constexpr ULONG kSilentTicks = tcp_policy::kSilentTicks;
    // A connection whose client has taken none of its answers for this long, while some wait
    // for it (sent, whether or not they have left the controller), is stalled and gives its
    // slot up the same way, however many requests it sends. A client that reads (1 KB a second
    // is plenty, once a second) keeps its slot: the host's side of the wire acknowledges what
    // the client's socket takes, and that opens as the client reads.
    static constexpr ULONG kStallTicks = tcp_policy::kStallTicks;
    // A connection whose client has taken nothing for this long while its answer waits is
    // reset: its client reads nothing.
    static constexpr ULONG kStuckTicks = ServedConnection::kStuckTicks;
    // A client that has taken nothing for this long while octets wait for it is behind: its
    // connection gets no trap (another's may), and in ring mode its keys are dropped until it has
    // taken all it was sent.
    static constexpr ULONG kBehindTicks = 300;
    // Ring mode: a connection whose client has been behind this long gives its slot to a
    // connection that waits for one on its port.
    static constexpr ULONG kBehindYieldTicks = 3000;
    // On an SNMP channel, a connection that brought octets waits this long at most for a slot,
    // then the stack resets it: a manager learns within 3 s, on a loaded host too, that its
    // request will not be answered on that connection, rather than waiting in silence.
    static constexpr ULONG kWaitLimitTicks = tcp_policy::kWaitLimitTicks;

    // Creates the slot threads (suspended) and sockets; stack holds kSlots * kStackSize bytes.
    // Replies come from pool, or from large (when given) when one packet of pool is too small.
    static void Initialize(NX_IP* ip, uint8_t* stack, NX_PACKET_POOL* pool,
                           NX_PACKET_POOL* large = nullptr);
    // Forgets the slots (end of a boot; the kernel has gone).
    static void Reset();

    // A frame of FlushTx.
    static constexpr size_t kFlushFrame = 1444;

    CTCP_Server() = default;
    CTCP_Server(const CTCP_Server&) = delete;
    CTCP_Server& operator=(const CTCP_Server&) = delete;
    ~CTCP_Server();

    // 1 when the port is listened on: at once by a free slot, or, while every slot serves a
    // connection, by the next to come free. 0 for a port of another channel, or a port beyond
    // the slots.
    int Listen(UINT port);
    // Ring mode: 1 when a slot listens on port and both rings of ringSize bytes exist (they
    // replace any rings before). Ring size 0: as Listen(port).
    int Listen(UINT port, uint32_t ringSize);
    // New receive and transmit rings of the size (in a kernel thread); false when one cannot be
    // made (then there are none).
    bool CreateRings(uint32_t ringSize);
    // 1 and the next byte a served connection sent (peer: that connection's place), 0 when none
    // waits.
    int GetChar(uint8_t* value, size_t* peer = nullptr);
    // The accept number of the connection in a place (0: none).
    uint32_t PeerSerial(size_t peer) const { return peer < kSlots ? peers_[peer].serial : 0; }
    // Queues the byte for the clients; always 1. A full ring drops it and prints "x".
    int PutChar(uint8_t byte);
    // Sends everything queued to every served connection, in frames of at most kFlushFrame
    // octets, without waiting for the clients: a connection that does not take a frame at once
    // (a client that stops reading), or whose client is behind, is served no more until a resync
    // point. A connection behind for kBehindYieldTicks gives its slot to one that waits.
    void FlushTx();
    // What is queued from here on stands on its own: what was queued before goes to the served
    // connections, then every waiting connection whose client has taken all it was sent is
    // served.
    void Resync();
    // A connection waits for a resync point and its client has taken all it was sent.
    bool PeerWaits() const;
    // Connections served.
    size_t Served() const;
    bool TxFull() const { return tx_ != nullptr && tx_->Full(); }
    size_t TxQueued() const { return tx_ != nullptr ? tx_->Count() : 0; }
    size_t RxQueued() const;
    // Connections accepted so far.
    uint32_t Accepts() const { return accepts_; }
    // 0 drops what arrives (the trap port); kEthernetProtocolSnmp feeds the link; PMPP and PPP
    // feed the link feed.
    void SetProtocol(uint8_t code);
    uint8_t Protocol() const { return protocol_; }
    // A quiet connection of a channel that takes requests gives its slot up to a port that has
    // none; one that only receives (the trap port's) keeps it.
    bool Yields() const { return protocol_ != 0; }
    // The trap port's (only receives, no rings): a connection that waits there takes the place
    // of the newest connection not yet settled (strangers that come and go take each other's
    // places, and a central system's settled connection keeps its own), or, with all settled, of
    // the oldest (a stranger that holds a connection open never shuts a central system out).
    bool OnlyReceives() const { return protocol_ == 0 && tx_ == nullptr; }
    void SetLink(EthernetLink* link) { link_ = link; }
    EthernetLink* Link() const { return link_; }
    // One byte to the PMPP or PPP link of the protocol: 0 taken, kLinkFeedFull while the link's
    // ring is full, anything else dropped.
    using LinkFeed = int (*)(uint8_t protocol, uint8_t byte);
    static constexpr int kLinkFeedFull = 0xB1;
    void SetLinkFeed(LinkFeed feed) { feed_ = feed; }
    // Called after every byte fed to a link (it wakes the link's worker).
    using RxCallback = void (*)(uintptr_t argument1, uintptr_t argument2);
    void SetRxCallback(RxCallback callback, uintptr_t argument1, uintptr_t argument2);

    // One packet received on a connection, released here: 1 taken (2 when it completed a
    // message, answered before this returns, or carried bytes for a PMPP or PPP link), 0 the
    // connection ends (not an SNMP stream, or its client has taken no answer for kStuckTicks).
    int Take(NX_TCP_SOCKET* socket, BerDelimiter* delimiter, ServedConnection* answers,
             NX_PACKET* packet);
    // The client closed the connection's stream: on an SNMP channel a message it left partial
    // counts as one the agent cannot decode, as a datagram's does.
    void StreamClosed(const BerDelimiter& delimiter);
    // On the connection socket, waiting at most wait ticks for room in its window; refused
    // from kMaxFrame + 1 bytes.
    static bool SendFrame(NX_TCP_SOCKET* socket, const uint8_t* frame, size_t length,
                          ULONG wait = TX_WAIT_FOREVER);
    // On the connection accepted last on one of the channel's ports that is still served;
    // refused while none is.
    bool SendFrame(const uint8_t* frame, size_t length, ULONG wait);
    // On every connection whose client reads (it has taken all it was sent, or took some within
    // kBehindTicks), each waiting at most wait ticks for room; a connection whose client is
    // behind, or has closed its stream, gets nothing. False when no connection took the frame.
    bool SendToReaders(const uint8_t* frame, size_t length, ULONG wait);
    // A PMPP or PPP link's frame, as SendFrame but without waiting: a frame the connection has
    // no room for waits with its slot, which reads nothing more from the connection until it
    // has gone (one at a time; another is refused meanwhile).
    bool SendLinkFrame(const uint8_t* frame, size_t length);

    // The slot threads: a connection accepted on socket, and its end.
    void Accepted(NX_TCP_SOCKET* socket);
    void Ended(NX_TCP_SOCKET* socket);
    bool Connected() const { return connection_ != nullptr; }
    // End of a boot: the connections have gone with the kernel.
    void Forget();

private:
    // A connection of the channel (its receive ring in ring mode).
    struct RingPeer {
        NX_TCP_SOCKET* socket = nullptr;
        uint32_t serial = 0;  // its accept number
        bool served = false;
        std::unique_ptr<CRingBuffer> rx;
    };

    void FeedLink(const uint8_t* data, ULONG length);
    RingPeer* PeerOf(const NX_TCP_SOCKET* socket);
    // Serves a connection, or no longer: either way what it sent before is dropped.
    static void Serve(RingPeer& peer, bool served);
    // Whether a waiting connection's client has taken all it was sent.
    static bool MayResume(const RingPeer& peer);
    // Whether a connection is established and its client is not behind.
    static bool Reads(NX_TCP_SOCKET* socket, ULONG now);
    // Ring mode: of the channel's connections behind for kBehindYieldTicks, the one behind
    // longest gives its slot up while a connection waits for one on its port.
    void GiveWayWhenBehind();
    void LockFlush();
    void UnlockFlush();
    // The transmit ring to the served connections (flush mutex held).
    void SendQueued();

    uint8_t protocol_ = 0;
    EthernetLink* link_ = nullptr;
    LinkFeed feed_ = nullptr;
    RxCallback callback_ = nullptr;
    uintptr_t argument1_ = 0;
    uintptr_t argument2_ = 0;
    NX_TCP_SOCKET* connection_ = nullptr;  // accepted last of those still served
    uint32_t accepts_ = 0;
    RingPeer peers_[kSlots];
    std::unique_ptr<CRingBuffer> tx_;
    // Keeps the frames of two flushing threads in order.
    TX_MUTEX flush_{};
    bool flushReady_ = false;
};
