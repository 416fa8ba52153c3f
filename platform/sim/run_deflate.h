#pragma once
// A raw deflate block for data made of runs (a picture's rows): fixed Huffman codes, each byte
// a literal unless it repeats the byte before it, then the run is one match at distance 1. The
// block is not final and is followed by an empty stored block, so it ends on a byte and streams
// made this way can be joined (as zlib's sync flush ends a stream). Matches stay inside the
// data: its window starts empty.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// Appends the block for data[0, length) to out.
void RunDeflate(const uint8_t* data, size_t length, std::vector<uint8_t>* out);

}  // namespace sim
