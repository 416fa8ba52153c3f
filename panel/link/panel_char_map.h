#pragma once
// The panel character map: the panel's glyph code for each Windows-1252 text byte 128..255
// (its glyphs 0x80..0x9F follow code page 437). Bytes 254 and 255 are never sent.

#include <cstdint>

uint8_t PanelGlyphOf(uint8_t textByte);
