/*
 * Finds the live records of a byte range one at a time and reads a record's payload as an integer
 * or a string. An iterator holds one range at a time: Begin opens it, Next walks it with
 * journal::AcceptRecord and fills a token, and End clears it so Begin can open another.
 * DecodeRecordValue then interprets the token.
 */
#include "database/journal/impl_token.h"

#include "database/journal/journal_record.h"

bool impl_token::iterator::Begin(const uint8_t* first, uint32_t length) {
    // A second Begin before End is refused, so the position of a walk under way is kept.
    if (first_ != nullptr || first == nullptr) {
        return false;
    }
    first_ = first;
    length_ = length;
    position_ = 0;
    return true;
}

void impl_token::iterator::End() {
    first_ = nullptr;
    length_ = 0;
    position_ = 0;
}

int impl_token::iterator::Next(impl_token* out) {
    if (first_ == nullptr || out == nullptr) {
        return 0;
    }
    journal::RecordFrame frame;
    while (position_ < length_) {
        if (!journal::AcceptRecord(first_, length_, position_, &frame)) {
            ++position_;
            continue;
        }
        position_ += frame.Size();
        if (!frame.live) {
            continue;
        }
        *out = impl_token{};
        out->payload = frame.payload;
        out->id = frame.id;
        out->length = frame.length;
        // The CRC sits just behind the L bytes counted from the length field, one byte past the
        // marker.
        out->crc = journal::ReadBe16(first_ + frame.offset + 1 + frame.length);
        out->offset = frame.offset;
        return 1;
    }
    return 0;
}

bool DecodeRecordValue(impl_token* token, impl_token::Kind kind) {
    if (token == nullptr || token->payload == nullptr ||
        token->length < journal::kMinRecordLength) {
        return false;
    }
    // Six of the L bytes are the length field and the id; the rest is payload.
    const uint32_t payloadLength = token->length - 6u;
    token->decoded = false;
    switch (kind) {
        case impl_token::kInt8:
        case impl_token::kInt16:
        case impl_token::kInt32: {
            const uint32_t width = kind == impl_token::kInt8    ? 1
                                   : kind == impl_token::kInt16 ? 2
                                                                : 4;
            if (payloadLength != width) {
                return false;
            }
            uint32_t value = 0;
            for (uint32_t i = 0; i < width; ++i) {
                // Big-endian: a payload of 0x01 0x02 read as kInt16 gives 0x0102.
                value = (value << 8) | token->payload[i];
            }
            token->value = value;
            break;
        }
        case impl_token::kString:
            // A zero-byte payload would make payloadLength - 1 wrap to 4294967295 and be refused;
            // the text length leaves out the trailing NUL.
            if (payloadLength - 1 > journal::kMaxStringLength) {
                return false;
            }
            token->text = token->payload;
            token->textLength = payloadLength - 1;
            break;
        default:
            return false;
    }
    token->kind = kind;
    token->decoded = true;
    return true;
}
