/*
 * Encodes the journal's header and its integer, string and group records, computes the CRC-16 that
 * guards them, and scans raw file bytes for whole records, a cut-off last record and the used end.
 * A record is a live or deleted marker, a big-endian length L, a big-endian object id, the
 * payload, a CRC over the L bytes from the length field, and a terminator.
 */
#include "database/journal/journal_record.h"

#include <cstring>

#include "runtime/crc16.h"

namespace journal {

namespace {
// The CRC-16 of runtime/crc16 four bytes at a time (the scans check every record of a file).
struct SlicedTable {
    uint16_t t[4][256];
};

// t[0] is the byte table of runtime/crc16; t[k] carries t[k-1] one more zero byte forward, so four
// lookups fold four input bytes at once.
SlicedTable MakeSlicedTable() {
    SlicedTable table{};
    for (unsigned i = 0; i < 256; ++i) {
        table.t[0][i] = Crc16TableEntry(static_cast<uint8_t>(i));
    }
    for (unsigned i = 0; i < 256; ++i) {
        for (int k = 1; k < 4; ++k) {
            const uint16_t prev = table.t[k - 1][i];
            table.t[k][i] = static_cast<uint16_t>((prev >> 8) ^ table.t[0][prev & 0xFF]);
        }
    }
    return table;
}
}  // namespace

uint16_t Crc(const uint8_t* bytes, size_t length) {
    static const SlicedTable table = MakeSlicedTable();
    uint16_t crc = 0xFFFF;
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        // The running CRC is folded into the first two bytes; the first byte has the most bytes
        // still to pass, hence t[3].
        const uint32_t word = (crc ^ (uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8)) |
                              uint32_t{bytes[i + 2]} << 16 | uint32_t{bytes[i + 3]} << 24;
        crc = static_cast<uint16_t>(table.t[3][word & 0xFF] ^ table.t[2][(word >> 8) & 0xFF] ^
                                    table.t[1][(word >> 16) & 0xFF] ^ table.t[0][word >> 24]);
    }
    for (; i < length; ++i) {
        crc = static_cast<uint16_t>((crc >> 8) ^ table.t[0][(crc ^ bytes[i]) & 0xFF]);
    }
    // The inverted CRC is returned with its octets swapped, so WriteBe16 stores its low octet
    // first.
    crc = static_cast<uint16_t>(~crc);
    return static_cast<uint16_t>((crc << 8) | (crc >> 8));
}

uint16_t ReadBe16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t ReadBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void WriteBe16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

void WriteBe32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

void BuildHeader(const Header* previous, uint32_t imageSize, uint8_t out[kHeaderSize]) {
    // With no previous header the commit mark stays erased; byte 0 is outside the CRC, so
    // CommitActiveFile can write it later without invalidating the header.
    out[0] = previous != nullptr ? kCommitted : kErased;
    out[1] = 0;
    WriteBe32(out + 2, previous != nullptr ? previous->sequence + 1 : 0);
    out[6] = 0;
    WriteBe32(out + 7, imageSize);
    WriteBe16(out + 11, Crc(out + 1, 10));
    out[13] = kTerminator;
}

bool ParseHeader(const uint8_t* bytes, size_t size, Header* out) {
    if (bytes == nullptr || size < kHeaderSize) {
        return false;
    }
    // The commit byte is not tested here, so an uncommitted header parses; HeaderValid adds that
    // test.
    if (bytes[13] != kTerminator || ReadBe16(bytes + 11) != Crc(bytes + 1, 10)) {
        return false;
    }
    if (out != nullptr) {
        out->commit = bytes[0];
        out->headerRevision = bytes[1];
        out->sequence = ReadBe32(bytes + 2);
        out->databaseRevision = bytes[6];
        out->imageSize = ReadBe32(bytes + 7);
    }
    return true;
}

bool HeaderValid(const uint8_t* bytes, size_t size) {
    Header header;
    return ParseHeader(bytes, size, &header) && header.commit == kCommitted;
}

namespace {
size_t Finish(uint8_t* out, uint32_t id, uint32_t payloadLength) {
    // L is the payload plus 6 for the length field and id: a 4-byte integer gives L 10, its CRC at
    // bytes 11 and 12 and the terminator at 13.
    const auto length = static_cast<uint16_t>(payloadLength + 6);
    out[0] = kLive;
    WriteBe16(out + 1, length);
    WriteBe32(out + 3, id);
    WriteBe16(out + 1 + length, Crc(out + 1, length));
    out[length + 3] = kTerminator;
    return size_t{length} + kRecordOverhead;
}
}  // namespace

size_t BuildIntRecord(uint32_t id, uint32_t width, uint32_t value, uint8_t* out, size_t capacity) {
    if ((width != 1 && width != 2 && width != 4) || out == nullptr ||
        capacity < width + 6 + kRecordOverhead) {
        return 0;
    }
    for (uint32_t i = 0; i < width; ++i) {
        // Only the low width bytes of value are kept, most significant first: width 2 and 0x1234
        // give 0x12 0x34.
        out[7 + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    }
    return Finish(out, id, width);
}

size_t BuildStringRecord(uint32_t id, const uint8_t* text, uint32_t length, uint8_t* out,
                         size_t capacity) {
    if (length > kMaxStringLength || out == nullptr || (text == nullptr && length != 0) ||
        capacity < length + 7 + kRecordOverhead) {
        return 0;
    }
    if (length != 0) {
        std::memcpy(out + 7, text, length);
    }
    // Each string payload ends in a NUL, so an empty string still has a one-byte payload.
    out[7 + length] = 0;
    return Finish(out, id, length + 1);
}

size_t BuildGroupRecord(uint32_t bytes, uint32_t count, uint8_t* out, size_t capacity) {
    if (out == nullptr || capacity < kGroupRecordSize) {
        return 0;
    }
    WriteBe32(out + 7, bytes);
    WriteBe32(out + 11, count);
    return Finish(out, kGroupId, kGroupPayload);
}

bool IsGroupRecord(const RecordFrame& frame, GroupSpan* out) {
    if (frame.id != kGroupId || frame.payloadLength != kGroupPayload) {
        return false;
    }
    if (out != nullptr) {
        // The span runs from behind the group record over the byte count in its payload; the sum
        // is taken in 64 bits and clamped, so a damaged count cannot wrap to a small end.
        const uint64_t end = uint64_t{frame.offset} + frame.Size() + ReadBe32(frame.payload);
        out->first = frame.offset + frame.Size();
        out->end = end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
        out->count = ReadBe32(frame.payload + 4);
    }
    return true;
}

bool GroupWhole(const uint8_t* base, size_t size, const GroupSpan& span) {
    if (base == nullptr || span.end > size || span.first > span.end) {
        return false;
    }
    RecordFrame frame;
    uint32_t offset = span.first;
    uint32_t count = 0;
    while (offset < span.end) {
        // The span must hold exactly count records laid back to back, each ending by span.end; a
        // gap, a bad byte or a surplus record fails.
        if (count == span.count || !AcceptRecord(base, span.end, offset, &frame)) {
            return false;
        }
        offset += frame.Size();
        ++count;
    }
    return count == span.count;
}

bool AcceptRecord(const uint8_t* base, size_t size, size_t offset, RecordFrame* out) {
    // The minimum size is tested before the length field is read, and the length is bounded before
    // the terminator and the CRC are read.
    if (base == nullptr || offset >= size || size - offset < kMinRecordLength + kRecordOverhead) {
        return false;
    }
    const uint8_t* p = base + offset;
    if (p[0] != kLive && p[0] != kDeleted) {
        return false;
    }
    const uint16_t length = ReadBe16(p + 1);
    if (length < kMinRecordLength || length > kMaxRecordLength ||
        size - offset < size_t{length} + kRecordOverhead) {
        return false;
    }
    if (p[length + 3] != kTerminator || ReadBe16(p + 1 + length) != Crc(p + 1, length)) {
        return false;
    }
    if (out != nullptr) {
        out->offset = static_cast<uint32_t>(offset);
        out->length = length;
        out->id = ReadBe32(p + 3);
        out->payload = p + 7;
        out->payloadLength = length - 6u;
        out->live = p[0] == kLive;
    }
    return true;
}

uint32_t NominalEnd(const uint8_t* base, uint32_t size, uint32_t offset) {
    // Where a marker's length field says its record ends, whole or not; offset + 1 when there is
    // no marker or no plausible length to go by.
    if (base == nullptr || offset >= size || (base[offset] != kLive && base[offset] != kDeleted) ||
        size - offset < 3) {
        return offset + 1;
    }
    const uint16_t length = ReadBe16(base + offset + 1);
    if (length < kMinRecordLength || length > kMaxRecordLength) {
        return offset + 1;
    }
    return offset + length + kRecordOverhead;
}

uint32_t TornTail(const uint8_t* base, uint32_t from, uint32_t end) {
    RecordFrame frame;
    uint32_t offset = from;
    while (offset < end) {
        if (AcceptRecord(base, end, offset, &frame)) {
            offset += frame.Size();
        } else if ((base[offset] == kLive || base[offset] == kDeleted) &&
                   (end - offset < 3 || NominalEnd(base, end, offset) >= end)) {
            return offset;  // a marker whose record is not whole by the end of the range
        } else {
            ++offset;
        }
    }
    return end;
}

uint32_t UsedEnd(const uint8_t* base, uint32_t from, uint32_t to) {
    uint32_t end = to;
    // Eight bytes at a time while aligned runs are erased.
    while (end - from >= 8) {
        uint64_t word;
        std::memcpy(&word, base + end - 8, 8);
        if (word != ~uint64_t{0}) {
            break;
        }
        end -= 8;
    }
    // Example: to 0x2000 with the last non-erased byte at 0x1F0A; the word loop stops at 0x1F10,
    // whose last word holds that byte, and this loop ends at 0x1F0B.
    while (end > from && base[end - 1] == kErased) {
        --end;
    }
    return end;
}

}  // namespace journal
