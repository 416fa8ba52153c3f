#include "comm/ethernet/ethernet_assembly.h"

bool EthernetAssembly::Store(uint8_t byte) {
    if (length_ >= kBufferSize) {
        // Only a header of 49 or more length octets gets here: abandoned, nothing stored.
        Clear();
        return false;
    }
    buffer_[length_++] = byte;
    return true;
}

EthernetAssembly::Result EthernetAssembly::LengthKnown() {
    if (remaining_ > kMaxContent) {
        Clear();
        return kAbandoned;
    }
    if (remaining_ == 0) {
        // An empty SEQUENCE is whole as it stands; waiting for a content octet would swallow
        // the first octet of the next message.
        phase_ = 0;
        return kComplete;
    }
    phase_ = 3;
    return kPending;
}

EthernetAssembly::Result EthernetAssembly::Push(uint8_t byte) {
    switch (phase_) {
        case 0:
            if (length_ != 0 || byte != kSequence) {
                return kOutside;
            }
            phase_ = 1;
            Store(byte);
            return kPending;
        case 1:
            if (!Store(byte)) {
                return kAbandoned;
            }
            if ((byte & 0x80) == 0) {
                remaining_ = byte;
                return LengthKnown();
            }
            remaining_ = 0;
            lengthOctets_ = byte & 0x7F;
            if (lengthOctets_ == 0) {
                // The indefinite form: no SNMP message uses it.
                Clear();
                return kAbandoned;
            }
            phase_ = 2;
            return kPending;
        case 2:
            if (!Store(byte)) {
                return kAbandoned;
            }
            // Once above the cap the value only has to stay above it (no overflow however
            // many octets follow).
            remaining_ = remaining_ > kMaxContent ? kMaxContent + 1 : (remaining_ << 8) | byte;
            if (--lengthOctets_ != 0) {
                return kPending;
            }
            return LengthKnown();
        default:
            if (!Store(byte)) {
                return kAbandoned;
            }
            if (--remaining_ != 0) {
                return kPending;
            }
            phase_ = 0;
            return kComplete;
    }
}
