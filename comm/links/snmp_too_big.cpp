#include "comm/links/snmp_too_big.h"

#include <cstring>

namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kGetResponse = 0xA2;
constexpr uint8_t kTooBigFields[] = {0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x30, 0x00};
constexpr uint32_t kMaxHeader = 6;  // tag and a length of up to four octets behind 0x84
constexpr int kMaxDepth = 4;        // message, v3 scoped PDU, PDU

struct Tlv {
    uint8_t tag = 0;
    uint32_t header = 0;
    uint32_t content = 0;
    uint32_t Size() const { return header + content; }
};

// One element at p (available octets): false when it does not fit or is not definite.
bool ReadTlv(const uint8_t* p, uint32_t available, Tlv* tlv) {
    if (available < 2 || (p[0] & 0x1F) == 0x1F) {
        return false;
    }
    tlv->tag = p[0];
    uint32_t content = p[1];
    uint32_t header = 2;
    if (content & 0x80) {
        const uint32_t n = content & 0x7F;
        if (n == 0 || n > 4 || available < 2 + n) {
            return false;
        }
        content = 0;
        for (uint32_t i = 0; i < n; ++i) {
            content = content << 8 | p[2 + i];
        }
        header += n;
    }
    if (content > available - header) {
        return false;
    }
    tlv->header = header;
    tlv->content = content;
    return true;
}

// A header for content octets at out; its size.
uint32_t PutHeader(uint8_t* out, uint8_t tag, uint32_t content) {
    out[0] = tag;
    if (content < 0x80) {
        out[1] = uint8_t(content);
        return 2;
    }
    uint32_t n = 0;
    for (uint32_t v = content; v != 0; v >>= 8) {
        ++n;
    }
    out[1] = uint8_t(0x80 | n);
    for (uint32_t i = 0; i < n; ++i) {
        out[2 + i] = uint8_t(content >> (8 * (n - 1 - i)));
    }
    return 2 + n;
}

// The element at p rewritten into out: a response PDU cut down, a sequence with its last element
// rewritten. 0 when it cannot be.
uint32_t Rewrite(const uint8_t* p, const Tlv& tlv, uint8_t* out, uint32_t capacity, int depth) {
    if (depth > kMaxDepth || capacity < kMaxHeader) {
        return 0;
    }
    const uint8_t* content = p + tlv.header;
    uint8_t* body = out + kMaxHeader;
    const uint32_t room = capacity - kMaxHeader;
    uint32_t written = 0;
    if (tlv.tag == kGetResponse) {
        Tlv id;
        if (!ReadTlv(content, tlv.content, &id) || id.tag != 0x02 ||
            id.Size() + sizeof kTooBigFields > room) {
            return 0;
        }
        std::memcpy(body, content, id.Size());
        std::memcpy(body + id.Size(), kTooBigFields, sizeof kTooBigFields);
        written = id.Size() + sizeof kTooBigFields;
    } else if (tlv.tag == kSequence) {
        uint32_t at = 0;
        Tlv child;
        for (;;) {
            if (!ReadTlv(content + at, tlv.content - at, &child)) {
                return 0;
            }
            if (at + child.Size() == tlv.content) {
                break;  // the last element
            }
            if (written + child.Size() > room) {
                return 0;
            }
            std::memcpy(body + written, content + at, child.Size());
            written += child.Size();
            at += child.Size();
        }
        const uint32_t last =
            Rewrite(content + at, child, body + written, room - written, depth + 1);
        if (last == 0) {
            return 0;
        }
        written += last;
    } else {
        return 0;
    }
    const uint32_t header = PutHeader(out, tlv.tag, written);
    std::memmove(out + header, body, written);
    return header + written;
}

}  // namespace

uint32_t SnmpTooBigOf(const uint8_t* response, uint32_t length, uint8_t* out, uint32_t capacity) {
    Tlv message;
    if (response == nullptr || out == nullptr || !ReadTlv(response, length, &message) ||
        message.tag != kSequence) {
        return 0;
    }
    return Rewrite(response, message, out, capacity, 0);
}
