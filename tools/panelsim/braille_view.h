#pragma once
// The panel's 240 x 64 picture in Unicode braille: each character carries 2 x 4 pixels, so the
// picture is 16 rows of 120 characters.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kBrailleColumns = 120;
inline constexpr int kBrailleRows = 16;

// The picture as the control socket's "picture" command gives it (64 rows of 30 bytes in hex,
// after the generation); false when malformed.
bool ParsePictureHex(const std::string& hex, std::vector<uint8_t>* packed);
// 16 rows of 120 braille characters (UTF-8).
std::vector<std::string> BrailleRows(const std::vector<uint8_t>& packed);
