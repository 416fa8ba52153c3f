#pragma once
// ByteChannel: a byte stream shared by the peers that come and go (the remote front panel's
// connections). What is queued goes to every peer that follows the stream; a peer follows it
// from a resync point on (a point from which the stream stands on its own): a new peer, or one
// that lost bytes, waits for the next. Only the bytes of a peer that follows the stream are read.

#include <cstdint>

class ByteChannel {
public:
    // Peers at once, at most.
    static constexpr uint32_t kMaxPeers = 5;

    // Where a byte came from: the peer's place (below kMaxPeers), reused by later peers, and the
    // serial number of the peer that holds it now.
    struct Peer {
        uint32_t index = 0;
        uint32_t serial = 0;
    };

    virtual ~ByteChannel() = default;

    // Starts waiting for peers: true when one can come.
    virtual bool Open() = 0;
    // 1, the next byte received from a peer that follows the stream and that peer, 0 when none
    // waits.
    virtual int GetChar(uint8_t* byte, Peer* from) = 0;
    // Queues a byte for the peers, a full queue sent first: 1 when queued, 0 when dropped.
    virtual int PutChar(uint8_t byte) = 0;
    // Sends what is queued.
    virtual void Flush() = 0;
    // A peer waits for a resync point and can take what follows it now.
    virtual bool PeerWaits() const = 0;
    // What is queued from here on stands on its own: the peers waiting that can take it follow
    // the stream from here.
    virtual void Resync() = 0;
};
