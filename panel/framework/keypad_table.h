#pragma once
// The panel keypad's 16 keys (numbers 0..15) and the key events each gives in turn when pressed
// repeatedly (multi-tap): slices of one character table of 95 entries. The first event of each
// key, the digits and the single-event keys carry the keypad flag; every entry carries the
// replace flag, which the manager rewrites by the multi-tap rule.

#include <cstdint>
#include <span>

#include "panel/framework/key_event.h"

inline constexpr int kKeypadKeys = 16;
// Keys whose events are keys rather than characters: a repeated press does not replace.
inline constexpr bool KeypadKeyReplaces(int k) {
    return k != 0 && k != 8 && k < 12;
}
// The events of key k (0..15); empty for another number.
std::span<const KeyEvent> KeypadEvents(int k);
