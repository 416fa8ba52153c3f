#pragma once
// The arrow messages of Ctrl+F1..Ctrl+F8: MULTI texts of one graphic per page, from the bitmap
// set that suits the sign (21 x 40 on character-matrix signs, else 27 x 48).

#include <cstddef>
#include <cstdint>

inline constexpr int kArrowMessageKeys = 8;

// The text of key 0..7 (Ctrl+F1..Ctrl+F8) for the sign type into out; its length, or 0 for a key
// out of range or a buffer too small (out then holds an empty text when it can).
size_t ArrowMessageText(int key, uint32_t signType, char* out, size_t capacity);
