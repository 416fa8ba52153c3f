#pragma once
// Where a response goes: the server channel (or the connection) the request came in on.

#include <cstddef>
#include <cstdint>

class FrameSink {
public:
    // The frame to the peer the request came from (UDP) or on the connection (TCP). True
    // when sent.
    virtual bool SendFrame(const uint8_t* frame, size_t length, uint32_t peerAddress,
                           uint16_t peerPort) = 0;

protected:
    ~FrameSink() = default;
};
