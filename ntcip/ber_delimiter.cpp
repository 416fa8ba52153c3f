/*
 * Implements the delimiter's byte-at-a-time state machine. Push stores each byte in the caller's
 * buffer and moves through tag, length, long-form length octets and content. Begin checks the
 * announced length against the room left and the content limit, and Refuse clears all state. A
 * delivered message stays in the buffer until the next Push, which starts filling again from the
 * front.
 */
#include "ntcip/ber_delimiter.h"

namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kLongForm = 0x80;
// Four octets bound the announced length below 2^32.
constexpr uint8_t kMaxLengthOctets = 4;

}  // namespace

BerDelimiter::BerDelimiter(uint8_t* buffer, size_t capacity, size_t maxContent)
    : buffer_(buffer), capacity_(capacity), maxContent_(maxContent) {}

void BerDelimiter::Reset() {
    filled_ = 0;
    remaining_ = 0;
    lengthOctets_ = 0;
    delivered_ = false;
    phase_ = Phase::kTag;
}

BerDelimiter::Step BerDelimiter::Refuse() {
    Reset();
    return Step::kRefused;
}

BerDelimiter::Step BerDelimiter::Begin(size_t contentLength) {
    // The room is what is left after the header. For example, with capacity 100, the bytes 30 81
    // 60 fill 3, so 96 content octets fit in the remaining 97.
    if (contentLength > capacity_ - filled_ || contentLength > maxContent_) {
        return Refuse();
    }
    remaining_ = contentLength;
    phase_ = Phase::kContent;
    // Zero content is already a whole message: 30 00 yields kMessage on the length byte.
    if (remaining_ == 0) {
        delivered_ = true;
        phase_ = Phase::kTag;
        return Step::kMessage;
    }
    return Step::kMore;
}

BerDelimiter::Step BerDelimiter::Push(uint8_t byte) {
    // Clearing here rather than at delivery keeps Message() valid until the next byte comes.
    if (delivered_) {
        filled_ = 0;
        delivered_ = false;
    }
    if (filled_ >= capacity_) {
        return Refuse();
    }
    buffer_[filled_++] = byte;
    switch (phase_) {
        case Phase::kTag:
            if (byte != kSequence) {
                return Refuse();
            }
            phase_ = Phase::kLength;
            return Step::kMore;
        case Phase::kLength:
            if ((byte & kLongForm) == 0) {
                return Begin(byte);
            }
            lengthOctets_ = byte & 0x7F;
            if (lengthOctets_ == 0 || lengthOctets_ > kMaxLengthOctets) {
                return Refuse();  // indefinite or beyond any buffer
            }
            remaining_ = 0;
            phase_ = Phase::kLengthOctets;
            return Step::kMore;
        case Phase::kLengthOctets:
            remaining_ = remaining_ << 8 | byte;
            // Checked after each octet, so an oversized length is refused before all its octets
            // arrive.
            if (remaining_ > capacity_) {
                return Refuse();
            }
            if (--lengthOctets_ == 0) {
                return Begin(remaining_);
            }
            return Step::kMore;
        case Phase::kContent:
            if (--remaining_ == 0) {
                delivered_ = true;
                phase_ = Phase::kTag;
                return Step::kMessage;
            }
            return Step::kMore;
    }
    // Reached only if phase_ holds a value outside the enum.
    return Refuse();
}
