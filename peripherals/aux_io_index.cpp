/*
 * Converts lists of 32-bit values to and from the comma-joined hexadecimal text of an aux-io index
 * slot, and moves that text through PeripheralObjects. Formatting appends one snprintf per value
 * and fails as a whole on overflow. Parsing is lenient and takes each run of hex digits as one
 * value. Read and Write check the slot against the table's rows before touching the text.
 */
#include "peripherals/aux_io_index.h"

#include <cstdio>

#include "runtime/text_util.h"

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

long FormatAuxIoIndexList(const uint32_t* values, size_t count, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) {
        return -1;
    }
    // An empty list gives "" and length 0.
    out[0] = '\0';
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        const int n = std::snprintf(out + length, capacity - length, i == 0 ? "0x%X" : ",0x%X",
                                    static_cast<unsigned>(values[i]));
        // snprintf returns the length it wanted, so n equal to or above the room left means the
        // text was cut. With capacity 8, "0x1,0x2" uses 7 and leaves room for one more octet, so
        // ",0x3" (4 octets) fails.
        if (n < 0 || static_cast<size_t>(n) >= capacity - length) {
            out[0] = '\0';
            return -1;
        }
        length += static_cast<size_t>(n);
    }
    return static_cast<long>(length);
}

size_t ParseAuxIoIndexList(const char* text, size_t length, uint32_t* values, size_t capacity) {
    if (text == nullptr || values == nullptr) {
        return 0;
    }
    size_t count = 0;
    size_t at = 0;
    auto more = [&] { return at < length && text[at] != '\0'; };
    while (more()) {
        // The at + 1 bound keeps the look at the 'x' inside length.
        if (at + 1 < length && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
            at += 2;
        }
        uint32_t value = 0;
        for (; more() && IsHexDigit(text[at]); ++at) {
            // Digits past eight shift the oldest out of the 32 bits. A run with no digits, as in
            // ",", still appends 0.
            value = (value << 4) + HexDigitValue(text[at]);
        }
        // Values past capacity are still walked over, so the walk ends at the same place.
        if (count < capacity) {
            values[count++] = value;
        }
        // Octets after the digits are skipped up to the comma, so "0x1z,0x2" gives 1 and 2.
        while (more() && text[at] != ',') {
            ++at;
        }
        if (more()) {
            ++at;  // the ","
        }
    }
    return count;
}

std::vector<uint32_t> ReadAuxIoIndexList(const PeripheralObjects& objects, uint16_t slot) {
    std::vector<uint32_t> values;
    if (slot >= dbo::brenPeripheralAuxIOTableIndex.rows) {
        return values;
    }
    char text[kAuxIoIndexTextSize + 1];
    const uint32_t length =
        objects.ReadText(dbo::brenPeripheralAuxIOTableIndex.At(slot), text, sizeof text);
    // Every value takes at least one octet of the text.
    values.resize(length + 1);
    // Shrinks to the number of values stored.
    values.resize(ParseAuxIoIndexList(text, length, values.data(), values.size()));
    return values;
}

bool WriteAuxIoIndexList(const PeripheralObjects& objects, uint16_t slot,
                         const std::vector<uint32_t>& values) {
    if (slot >= dbo::brenPeripheralAuxIOTableIndex.rows) {
        return false;
    }
    char text[kAuxIoIndexTextSize];
    const long length = FormatAuxIoIndexList(values.data(), values.size(), text, sizeof text);
    if (length < 0) {
        return false;
    }
    // The length passed counts the NUL.
    objects.SetText(dbo::brenPeripheralAuxIOTableIndex.At(slot), text,
                    static_cast<uint32_t>(length) + 1, true);
    return true;
}
