#pragma once
// The message assembly of an Ethernet link: SNMP messages cut from a byte stream by their own
// BER encoding. A message is the SEQUENCE octet (0x30), its length octets and exactly the
// announced number of content octets, at most kMaxContent. Bytes outside a message are skipped;
// a message that announces more, or whose length octets would not leave room in the buffer, is
// abandoned and the stream is skipped up to the next 0x30.
//
//   phase 0  waiting for 0x30          phase 2  long-form length octets
//   phase 1  first length octet        phase 3  content

#include <cstddef>
#include <cstdint>

class EthernetAssembly {
public:
    static constexpr size_t kBufferSize = 2050;
    static constexpr uint32_t kMaxContent = 2000;
    static constexpr uint8_t kSequence = 0x30;

    // What one byte did.
    enum Result : int {
        kPending = 0,     // taken
        kAbandoned = 1,   // the message was abandoned (too long, or not a definite length)
        kOutside = 176,   // not part of a message
        kComplete = 178,  // Message()/Length() hold a whole message
    };

    Result Push(uint8_t byte);
    // Forgets the message (after kOutside and kComplete, the idle time-out).
    void Clear() {
        length_ = 0;
        phase_ = 0;
    }

    const uint8_t* Message() const { return buffer_; }
    size_t Length() const { return length_; }
    uint8_t Phase() const { return phase_; }

private:
    bool Store(uint8_t byte);
    Result LengthKnown();

    uint8_t buffer_[kBufferSize] = {};
    uint16_t length_ = 0;
    uint8_t phase_ = 0;
    uint8_t lengthOctets_ = 0;
    uint32_t remaining_ = 0;
};
