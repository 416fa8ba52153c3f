#pragma once
// ByteChannel: a byte stream with a peer that comes and goes (the remote front panel's
// connection): bytes read as they came, bytes queued and sent together.

#include <cstdint>

class ByteChannel {
public:
    virtual ~ByteChannel() = default;

    // Starts waiting for a peer: true when one can come.
    virtual bool Open() = 0;
    // 1 and the next byte received, 0 when none waits.
    virtual int GetChar(uint8_t* byte) = 0;
    // Queues a byte for the peer, a full queue sent first: 1 when queued, 0 when dropped.
    virtual int PutChar(uint8_t byte) = 0;
    // Sends what is queued.
    virtual void Flush() = 0;
    // Peers taken so far: a change means a new peer.
    virtual uint32_t Peers() const = 0;
};
