#pragma once
// The simulated panel's character generator: 5 x 7 glyphs (descenders and the cedilla in the
// eighth row) drawn in a 6 x 8 text cell. Codes 0x20-0x7E are ASCII, 0x80-0x9F follow code page
// 437; every other code shows a hollow box.

#include <cstdint>

namespace sim {

inline constexpr int kPanelGlyphColumns = 5;

// The five column bytes of a glyph, left to right, bit 0 the top row.
const uint8_t* PanelGlyph(uint8_t code);
// What a glyph reads as, in UTF-8 ("?" for the box).
const char* PanelGlyphText(uint8_t code);

}  // namespace sim
