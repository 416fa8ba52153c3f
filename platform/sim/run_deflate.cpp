/*
 * Encodes bytes as a single fixed-Huffman deflate block in which a run of three or more copies of
 * the byte before becomes one length match at distance 1, and every other byte goes out as a
 * literal. BitWriter packs bits lowest first into whole bytes. kFixed holds each literal/length
 * symbol's code already bit-reversed, so PutSymbol can send it through the same Put. The block
 * closes with the end-of-block symbol and an empty stored block, so the output ends on a byte
 * boundary.
 */
#include "platform/sim/run_deflate.h"

#include <array>

namespace sim {
namespace {

constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;

// Length symbols 257..285: the shortest length of each and its extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

struct Code {
    uint16_t bits;  // reversed: the code goes out from its highest bit
    uint8_t length;
};

// Deflate sends Huffman codes from their top bit while Put sends lowest first, so the low `length`
// bits are mirrored: code 0b110 of length 3 becomes 0b011.
constexpr Code Reversed(uint32_t code, uint8_t length) {
    uint32_t reversed = 0;
    for (unsigned i = 0; i < length; ++i) {
        reversed = reversed << 1 | ((code >> i) & 1);
    }
    return {uint16_t(reversed), length};
}

// The fixed codes of the literal/length symbols.
constexpr auto kFixed = [] {
    std::array<Code, 288> codes{};
    for (uint32_t symbol = 0; symbol < 288; ++symbol) {
        // Symbols 0..143 take 8-bit codes from 0x30, 144..255 take 9-bit codes from 0x190,
        // 256..279 take 7-bit codes from 0, and 280..287 take 8-bit codes from 0xC0.
        if (symbol < 144) {
            codes[symbol] = Reversed(0x30 + symbol, 8);
        } else if (symbol < 256) {
            codes[symbol] = Reversed(0x190 + (symbol - 144), 9);
        } else if (symbol < 280) {
            codes[symbol] = Reversed(symbol - 256, 7);
        } else {
            codes[symbol] = Reversed(0xC0 + (symbol - 280), 8);
        }
    }
    return codes;
}();

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}

    // Bits of value, lowest first.
    void Put(uint32_t value, unsigned count) {
        // Fewer than 8 bits are left pending after each call, and the new ones are placed above
        // them; whole bytes are then flushed from the bottom.
        bits_ |= uint64_t(value) << used_;
        used_ += count;
        while (used_ >= 8) {
            out_->push_back(uint8_t(bits_));
            bits_ >>= 8;
            used_ -= 8;
        }
    }
    void PutSymbol(unsigned symbol) { Put(kFixed[symbol].bits, kFixed[symbol].length); }
    // Pads with zero bits to the next byte, which the stored block's length fields need.
    void Align() {
        if (used_ != 0) {
            Put(0, 8 - used_);
        }
    }

private:
    std::vector<uint8_t>* out_;
    uint64_t bits_ = 0;
    unsigned used_ = 0;
};

void PutMatch(BitWriter& bits, size_t length) {
    // Finds the last symbol whose base does not exceed length. For 258 that is index 28, with no
    // extra bits. For 12, base 13 is too big, so index 8 (base 11) is used, with one extra bit of
    // value 1.
    unsigned index = 28;
    while (kLengthBase[index] > length) {
        --index;
    }
    bits.PutSymbol(257 + index);
    bits.Put(uint32_t(length - kLengthBase[index]), kLengthExtra[index]);
    // Fixed distance codes are 5 bits and code 0 is all zeros, so no reversal is needed.
    bits.Put(0, 5);  // distance 1 (code 0)
}

}  // namespace

void RunDeflate(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
    BitWriter bits(out);
    bits.Put(0, 1);  // not the last block
    bits.Put(1, 2);  // fixed codes
    size_t i = 0;
    while (i < length) {
        size_t run = 0;
        // The first byte has nothing before it in the window, so it is always a literal.
        if (i > 0) {
            // A run is capped at 258. Whatever lies beyond still equals its predecessor, so it
            // becomes the next match.
            while (i + run < length && run < kMaxMatch && data[i + run] == data[i - 1]) {
                ++run;
            }
        }
        // For "AAB": A is a literal, the run at index 1 is only 1 so A is a literal, and B is a
        // literal. For "AAAAA": a literal A, then one match of length 4.
        if (run >= kMinMatch) {
            PutMatch(bits, run);
            i += run;
        } else {
            bits.PutSymbol(data[i]);
            ++i;
        }
    }
    bits.PutSymbol(256);  // end of block
    // BFINAL 0 and BTYPE 00 (stored); Align then pads, and LEN 0 with its complement NLEN follow.
    bits.Put(0, 3);       // an empty stored block, not the last
    bits.Align();
    out->insert(out->end(), {0x00, 0x00, 0xFF, 0xFF});
}

}  // namespace sim
