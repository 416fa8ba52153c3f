/*
 * Builds one flat table of the keypad's multi-tap events at compile time and serves each key's
 * slice of it. BuildTable walks kKeys in key order and appends one event per character, or a
 * single event for a key with no characters. It records each key's start and count, and
 * KeypadEvents returns that range.
 */
#include "panel/framework/keypad_table.h"

#include <array>
#include <string_view>

namespace {

using key::kKeypadFlag;
using key::kReplaceFlag;

// Each key's characters, first the one it gives on its first press; single-event keys by code.
struct KeypadKey {
    std::string_view characters;
    uint16_t single;
};

constexpr KeypadKey kKeys[kKeypadKeys] = {
    {{}, key::kEscape}, {"7PQRS7pqrs", 0}, {"4GHI4ghi", 0},  {"1$.&=%*+-\\@:^?!~#()", 0},
    {"0 ", 0},          {"8TUV8tuv", 0},   {"5JKL5jkl", 0},  {"2ABC2abc", 0},
    {{}, key::kEnter},  {"9WXYZ9wxyz", 0}, {"6MNO6mno", 0},  {"3DEF3def", 0},
    {{}, key::kRight},  {{}, key::kLeft},  {{}, key::kDown}, {{}, key::kUp},
};

constexpr size_t kTableSize = 95;

struct Table {
    std::array<KeyEvent, kTableSize> events{};
    std::array<uint8_t, kKeypadKeys> first{};
    std::array<uint8_t, kKeypadKeys> count{};
};

// Digits and single-event keys: keypad and replace flags (3); letters and symbols: replace (2).
constexpr Table BuildTable() {
    Table t;
    size_t n = 0;
    for (int k = 0; k < kKeypadKeys; ++k) {
        // Keys are laid end to end: key 0 holds index 0 and key 1 indexes 1..10, so key 2 starts
        // at 11 with '4'.
        t.first[k] = uint8_t(n);
        if (kKeys[k].characters.empty()) {
            t.events[n++] = key::Make(kKeys[k].single, kKeypadFlag | kReplaceFlag);
        }
        for (char c : kKeys[k].characters) {
            const bool digit = c >= '0' && c <= '9';
            t.events[n++] =
                key::Make(uint8_t(c), digit ? kKeypadFlag | kReplaceFlag : kReplaceFlag);
        }
        t.count[k] = uint8_t(n - t.first[k]);
    }
    return t;
}

constexpr Table kTable = BuildTable();
// The last key's slice must end exactly at 95, so changing the number of characters in kKeys needs
// kTableSize changed to match.
static_assert(kTable.first[15] + kTable.count[15] == kTableSize);

}  // namespace

std::span<const KeyEvent> KeypadEvents(int k) {
    // Out-of-range numbers give an empty span instead of indexing first and count.
    if (k < 0 || k >= kKeypadKeys) {
        return {};
    }
    return {kTable.events.data() + kTable.first[k], kTable.count[k]};
}
