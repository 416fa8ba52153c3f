/*
 * Turns a stream of PS/2 scan-code bytes into queued key events. ProcessScanCode records the 0xF0
 * and 0xE0 prefixes as bits in the modifier word. It then maps the next byte through either the
 * extended list or the per-layout tables built at compile time from kRows, and updates Ctrl, Alt,
 * Shift and lock state. Key presses go to the dead-key step, which pushes the event, holds it as a
 * pending dead key or pushes a composition, into a four-slot FIFO that PopKey drains. The case and
 * phone-digit helpers are static and share no state with the rest.
 */
#include "panel/framework/keyboard_layout.h"

#include <array>

namespace {

using namespace key;

// One row per scan code with a key: US normal and shifted, Canadian French normal, shifted and
// with AltGr (0: no key).
struct LayoutRow {
    // Index into every table; it is at most kLastScanCode, so each row fits the arrays sized
    // kLastScanCode + 1.
    uint8_t scan;
    uint16_t enus, enusShift, frca, frcaShift, altGr;
};

// Scan codes absent from these rows stay 0 in every table, which the lookups treat as no key.
constexpr LayoutRow kRows[] = {
    {0x01, kF9, kF9, kF9, kF9, 0},
    {0x03, kF5, kF5, kF5, kF5, 0},
    {0x04, kF3, kF3, kF3, kF3, 0},
    {0x05, kF1, kF1, kF1, kF1, 0},
    {0x06, kF2, kF2, kF2, kF2, 0},
    {0x07, kF12, kF12, kF12, kF12, 0},
    {0x09, kF10, kF10, kF10, kF10, 0},
    {0x0A, kF8, kF8, kF8, kF8, 0},
    {0x0B, kF6, kF6, kF6, kF6, 0},
    {0x0C, kF4, kF4, kF4, kF4, 0},
    {0x0D, kTab, kTab, kTab, kTab, 0},
    {0x0E, '`', '~', '#', '|', '\\'},
    {0x11, kLeftAlt, kLeftAlt, kLeftAlt, kLeftAlt, 0},
    {0x12, kLeftShift, kLeftShift, kLeftShift, kLeftShift, 0},
    {0x14, kLeftCtrl, kLeftCtrl, kLeftCtrl, kLeftCtrl, 0},
    {0x15, 'q', 'Q', 'q', 'Q', 0},
    {0x16, '1', '!', '1', '!', 0xB1},
    {0x1A, 'z', 'Z', 'z', 'Z', 0},
    {0x1B, 's', 'S', 's', 'S', 0},
    {0x1C, 'a', 'A', 'a', 'A', 0},
    {0x1D, 'w', 'W', 'w', 'W', 0},
    {0x1E, '2', '@', '2', '"', '@'},
    {0x21, 'c', 'C', 'c', 'C', 0},
    {0x22, 'x', 'X', 'x', 'X', 0},
    {0x23, 'd', 'D', 'd', 'D', 0},
    {0x24, 'e', 'E', 'e', 'E', 0},
    {0x25, '4', '$', '4', '$', 0xA2},
    {0x26, '3', '#', '3', '/', 0xA3},
    {0x29, ' ', ' ', ' ', ' ', 0},
    {0x2A, 'v', 'V', 'v', 'V', 0},
    {0x2B, 'f', 'F', 'f', 'F', 0},
    {0x2C, 't', 'T', 't', 'T', 0},
    {0x2D, 'r', 'R', 'r', 'R', 0},
    {0x2E, '5', '%', '5', '%', 0xA4},
    {0x31, 'n', 'N', 'n', 'N', 0},
    {0x32, 'b', 'B', 'b', 'B', 0},
    {0x33, 'h', 'H', 'h', 'H', 0},
    {0x34, 'g', 'G', 'g', 'G', 0},
    {0x35, 'y', 'Y', 'y', 'Y', 0},
    {0x36, '6', '^', '6', '?', 0xAC},
    {0x3A, 'm', 'M', 'm', 'M', 0},
    {0x3B, 'j', 'J', 'j', 'J', 0},
    {0x3C, 'u', 'U', 'u', 'U', 0},
    {0x3D, '7', '&', '7', '&', 0xA6},
    {0x3E, '8', '*', '8', '*', 0xB2},
    {0x41, ',', '<', ',', '\'', 0xAF},
    {0x42, 'k', 'K', 'k', 'K', 0},
    {0x43, 'i', 'I', 'i', 'I', 0},
    {0x44, 'o', 'O', 'o', 'O', 0xA7},
    {0x45, '0', ')', '0', ')', 0xBC},
    {0x46, '9', '(', '9', '(', 0xB3},
    {0x49, '.', '>', '.', '.', 0xAD},
    {0x4A, '/', '?', 0xE9, 0xC9, 0xB4},
    {0x4B, 'l', 'L', 'l', 'L', 0},
    {0x4C, ';', ':', ';', ':', '~'},
    {0x4D, 'p', 'P', 'p', 'P', 0xB6},
    {0x4E, '-', '_', '-', '_', 0xBD},
    {0x52, '\'', '"', '`', '`', '{'},
    {0x54, '[', '{', '^', '^', '['},
    {0x55, '=', '+', '=', '+', 0xBE},
    {0x58, kCapsLock, kCapsLock, kCapsLock, kCapsLock, 0},
    {0x59, kRightShift, kRightShift, kRightShift, kRightShift, 0},
    {0x5A, kEnter, kEnter, kEnter, kEnter, 0},
    {0x5B, ']', '}', 0xB8, 0xA8, ']'},
    {0x5D, '\\', '|', '<', '>', '}'},
    {0x66, kBackspace, kBackspace, kBackspace, kBackspace, 0},
    {0x69, kEnd, '1', kEnd, '1', 0},
    {0x6B, kLeft, '4', kLeft, '4', 0},
    {0x6C, kHome, '7', kHome, '7', 0},
    {0x70, kInsert, '0', kInsert, '0', 0},
    {0x71, kDelete, '.', kDelete, '.', 0},
    {0x72, kDown, '2', kDown, '2', 0},
    {0x73, '5', '5', 0, '5', 0},
    {0x74, kRight, '6', kRight, '6', 0},
    {0x75, kUp, '8', kUp, '8', 0},
    {0x76, kEscape, kEscape, kEscape, kEscape, 0},
    {0x77, kNumLock, kNumLock, kNumLock, kNumLock, 0},
    {0x78, kF11, kF11, kF11, kF11, 0},
    {0x79, '+', '+', '+', '+', 0},
    {0x7A, kPageDown, '3', kPageDown, '3', 0},
    {0x7B, '-', '-', '-', '-', 0},
    {0x7C, '*', '*', '*', '*', 0},
    {0x7D, kPageUp, '9', kPageUp, '9', 0},
    {0x7E, kScrollLock, kScrollLock, kScrollLock, kScrollLock, 0},
    {0x83, kF7, kF7, kF7, kF7, 0},
};

// The five tables, indexed by scan code.
struct Tables {
    std::array<uint16_t, CKeyboardLayout::kLastScanCode + 1> enus{}, enusShift{}, frca{},
        frcaShift{}, altGr{};
};

// Spreads each row across the five arrays at its scan-code index; kTables is built from it once at
// compile time, so each lookup is a single array read.
constexpr Tables BuildTables() {
    Tables t;
    for (const LayoutRow& r : kRows) {
        t.enus[r.scan] = r.enus;
        t.enusShift[r.scan] = r.enusShift;
        t.frca[r.scan] = r.frca;
        t.frcaShift[r.scan] = r.frcaShift;
        t.altGr[r.scan] = r.altGr;
    }
    return t;
}

constexpr Tables kTables = BuildTables();

// After 0xE0, the same for both layouts.
struct ExtendedRow {
    uint8_t scan;
    uint16_t code;
    bool keypad;
};

// Searched linearly by MapExtended; only '/' and Enter count as keypad keys here, the other
// extended codes being the separate navigation block.
constexpr ExtendedRow kExtended[] = {
    {0x11, kRightAlt, false},     {0x14, kRightCtrl, false},   {0x1F, kLeftWindows, false},
    {0x27, kRightWindows, false}, {0x2F, kMenu, false},        {0x4A, '/', true},
    {0x5A, kEnter, true},         {0x69, kEnd, false},         {0x6B, kLeft, false},
    {0x6C, kHome, false},         {0x70, kInsert, false},      {0x71, kDelete, false},
    {0x72, kDown, false},         {0x74, kRight, false},       {0x75, kUp, false},
    {0x7A, kPageDown, false},     {0x7C, kPrintScreen, false}, {0x7D, kPageUp, false},
};

// The result becomes the event's keypad flag; the ranges include Num Lock (0x77) and 0x79..0x7E.
bool IsNumericKeypad(uint8_t scan) {
    return scan == 0x69 || scan == 0x6B || scan == 0x6C || (scan >= 0x70 && scan <= 0x75) ||
           scan == 0x77 || (scan >= 0x79 && scan <= 0x7E);
}

// Dead keys by the spacing character that names them: acute, circumflex, grave, diaeresis,
// cedilla.
constexpr uint16_t kSpacing[5] = {0xB4, 0x5E, 0x60, 0xA8, 0xB8};

// Gives an index 0..4 usable in both kSpacing and Composition::with, or -1 when the code is not
// one of the spacing characters.
int DeadKeyOf(uint16_t code) {
    for (int i = 0; i < 5; ++i) {
        if (kSpacing[i] == code) {
            return i;
        }
    }
    return -1;
}

// Composition of a base letter with each dead key (0: none).
struct Composition {
    uint8_t letter;
    uint8_t with[5];
};

// Compose takes the first row whose letter matches, so each letter should appear once.
constexpr Composition kCompositions[] = {
    {'a', {0xE1, 0xE2, 0xE0, 0xE4, 0}}, {'e', {0xE9, 0xEA, 0xE8, 0xEB, 0}},
    {'i', {0xED, 0xEE, 0xEC, 0xEF, 0}}, {'o', {0xF3, 0xF4, 0xF2, 0xF6, 0}},
    {'u', {0xFA, 0xFB, 0xF9, 0xFC, 0}}, {'y', {0xFD, 0, 0, 0xFF, 0}},
    {'c', {0, 0, 0, 0, 0xE7}},          {'A', {0xC1, 0xC2, 0xC0, 0xC4, 0}},
    {'E', {0xC9, 0xCA, 0xC8, 0xCB, 0}}, {'I', {0xCD, 0xCE, 0xCC, 0xCF, 0}},
    {'O', {0xD3, 0xD4, 0xD2, 0xD6, 0}}, {'U', {0xDA, 0xDB, 0xD9, 0xDC, 0}},
    {'Y', {0xDD, 0, 0, 0x9F, 0}},       {'C', {0, 0, 0, 0, 0xC7}},
};

// Returns 0 when the letter has no row or its row has no entry for this dead key; for example 'e'
// with index 1 gives with[1] of the 'e' row.
uint16_t Compose(uint16_t letter, uint8_t deadKey) {
    for (const Composition& c : kCompositions) {
        if (c.letter == letter) {
            return c.with[deadKey];
        }
    }
    return 0;
}

}  // namespace

// A pending dead key is kept across a layout change.
int CKeyboardLayout::SetLayout(uint32_t code) {
    if (code != kEnus && code != kFrca) {
        return 0;
    }
    layout_ = code;
    return 1;
}

// Leaves *keypad untouched when the code is not listed; ProcessScanCode initialises it to false.
uint16_t CKeyboardLayout::MapExtended(uint8_t code, bool* keypad) const {
    for (const ExtendedRow& row : kExtended) {
        if (row.scan == code) {
            *keypad = row.keypad;
            return row.code;
        }
    }
    return 0;
}

uint16_t CKeyboardLayout::MapPlain(uint8_t code, bool* keypad) const {
    // Either Shift counts, since Held is true when any of the given bits is set.
    const bool shift = Held(kLeftShiftBit | kRightShiftBit);
    // The numeric keypad gives navigation keys unless Num Lock is on and Shift held.
    const bool navigation = code >= 0x69;
    // From 0x69 up, Num Lock takes the place of Caps Lock and shifting needs both Num Lock and
    // Shift; so 0x6B gives kLeft, and '4' only with Num Lock on and Shift held.
    const bool caseLock = Held(navigation ? kNumLockBit : kCapsLockBit);
    const bool shifted = navigation ? Held(kNumLockBit) && shift : shift;
    *keypad = IsNumericKeypad(code);
    // AltGr wins over Shift and the locks, but only on the French layout and only where the AltGr
    // column is non-zero; otherwise the key falls through to its normal or shifted entry.
    if (layout_ == kFrca && Held(kAltGrBit) && kTables.altGr[code] != 0) {
        return kTables.altGr[code];
    }
    uint16_t mapped;
    if (layout_ == kFrca) {
        mapped = shifted ? kTables.frcaShift[code] : kTables.frca[code];
    } else {
        mapped = shifted ? kTables.enusShift[code] : kTables.enus[code];
    }
    // A lock inverts case against Shift: with Caps Lock on, 'a' gives ToUpper('a') = 'A', and
    // Shift gives ToLower('A') = 'a'. Non-letters pass both unchanged.
    if (caseLock) {
        mapped = shifted ? ToLower(mapped) : ToUpper(mapped);
    }
    return mapped;
}

// Only the six modifier keys and three lock keys change state; every other code returns without
// touching modifiers_.
void CKeyboardLayout::UpdateModifiers(uint16_t code, bool release) {
    uint16_t bit = 0;
    switch (code) {
        case kLeftCtrl:
            bit = kLeftCtrlBit;
            break;
        case kLeftAlt:
            bit = kLeftAltBit;
            break;
        case kLeftShift:
            bit = kLeftShiftBit;
            break;
        case kRightCtrl:
            bit = kRightCtrlBit;
            break;
        // Right Alt drives the AltGr bit that MapPlain checks.
        case kRightAlt:
            bit = kAltGrBit;
            break;
        case kRightShift:
            bit = kRightShiftBit;
            break;
        case kCapsLock:
        case kNumLock:
        case kScrollLock:
            // Locks toggle on each make code and ignore the break code, so a press and release
            // flip the bit once.
            if (!release) {
                modifiers_ ^= code == kCapsLock  ? kCapsLockBit
                              : code == kNumLock ? kNumLockBit
                                                 : kScrollLockBit;
            }
            return;
        default:
            return;
    }
    // Make sets the key's own bit and break clears it, so releasing one Shift while the other is
    // held keeps Shift held.
    modifiers_ = release ? uint16_t(modifiers_ & ~bit) : uint16_t(modifiers_ | bit);
}

// For the bytes E0 F0 14, the first two set kExtendedBit and kBreakBit and return 1. The third
// clears the extended bit, maps through MapExtended to kRightCtrl, clears kRightCtrlBit and
// returns 1 without queuing anything.
int CKeyboardLayout::ProcessScanCode(uint8_t code) {
    if (code == 0xF0) {
        modifiers_ |= kBreakBit;
        return 1;
    }
    if (code == 0xE0) {
        modifiers_ |= kExtendedBit;
        return 1;
    }
    bool keypad = false;
    uint16_t mapped = 0;
    // The extended bit lasts for one key byte; a non-extended byte above kLastScanCode stays
    // unmapped and is rejected below.
    if (Held(kExtendedBit)) {
        modifiers_ &= uint16_t(~kExtendedBit);
        mapped = MapExtended(code, &keypad);
    } else if (code <= kLastScanCode) {
        mapped = MapPlain(code, &keypad);
    }
    const bool release = Held(kBreakBit);
    // An unknown key still consumes a pending break prefix, so it cannot turn the next key into a
    // release.
    if (mapped == 0) {
        modifiers_ &= uint16_t(~kBreakBit);
        return 0;
    }
    // Modifiers update before the Ctrl test, so pressing Ctrl itself already carries kCtrlFlag.
    UpdateModifiers(mapped, release);
    uint16_t flags = keypad ? kKeypadFlag : 0;
    if (Held(kLeftCtrlBit | kRightCtrlBit)) {
        flags |= kCtrlFlag;
    }
    // Releases only change modifier state; no event is queued and they never reach the dead-key
    // step.
    if (release) {
        modifiers_ &= uint16_t(~kBreakBit);
        return 1;
    }
    DeadKeyStep(key::Make(mapped, flags));
    return 1;
}

void CKeyboardLayout::Queue(uint16_t code, uint16_t flags) {
    const KeyEvent event = key::Make(code, flags);
    PushKey(&event);
}

// Only French-layout codes below 256 are considered; anything else is pushed as it is. A spacing
// character is held in deadKey_ instead of queued, and the next key resolves it.
void CKeyboardLayout::DeadKeyStep(KeyEvent event) {
    const uint16_t code = key::Code(event);
    if (layout_ != kFrca || code >= 256) {
        PushKey(&event);
        return;
    }
    const int dead = DeadKeyOf(code);
    const uint16_t ctrl = uint16_t(event & kCtrlFlag);
    if (deadKey_ == kNoDeadKey) {
        if (dead >= 0) {
            deadKey_ = uint8_t(dead);
        } else {
            PushKey(&event);
        }
        return;
    }
    // The pending key is cleared before anything is queued, so every outcome below leaves no dead
    // key pending.
    const uint8_t pending = deadKey_;
    deadKey_ = kNoDeadKey;
    // Two dead keys in a row give both spacing characters; the second does not start a new pending
    // dead key.
    if (dead >= 0) {
        Queue(kSpacing[pending], ctrl);
        Queue(kSpacing[dead], ctrl);
    } else if (code == kBackspace) {
        // Cancels the dead key and is itself swallowed.
    } else if (const uint16_t composed = Compose(code, pending); composed != 0) {
        // For example '^' then 'e' queues Compose('e', 1), the 'e' row's entry at index 1. Only
        // the event's Ctrl flag survives, as in the other Queue calls here.
        Queue(composed, ctrl);
    } else {
        // With no composition the spacing character comes first, then the key itself, except a
        // space, which only confirms the spacing character.
        Queue(kSpacing[pending], ctrl);
        if (code != kSpace) {
            Queue(code, ctrl);
        }
    }
}

// First in, first out: slot 0 is handed out and the rest slide down one.
int CKeyboardLayout::PopKey(KeyEvent* event) {
    if (count_ == 0 || event == nullptr) {
        return 0;
    }
    *event = queue_[0];
    for (uint8_t i = 1; i < count_; ++i) {
        queue_[i - 1] = queue_[i];
    }
    --count_;
    return 1;
}

int CKeyboardLayout::PushKey(const KeyEvent* event) {
    // When full the new event is lost; DeadKeyStep ignores the result, so a step queuing two
    // events can lose the second.
    if (count_ >= kQueueSize || event == nullptr) {
        return 0;
    }
    queue_[count_++] = *event;
    return 1;
}

// Codes 97..122 and 224..254 except 247 move down 32 (233 gives 201); 255 maps to 159, and
// everything else, including codes above 255, is returned as is.
uint16_t CKeyboardLayout::ToUpper(uint16_t code) {
    if ((code >= 97 && code <= 122) || (code >= 224 && code <= 254 && code != 247)) {
        return uint16_t(code - 32);
    }
    return code == 255 ? 159 : code;
}

// Mirror of ToUpper: 65..90 and 192..222 except 215 move up 32, and 159 maps back to 255.
uint16_t CKeyboardLayout::ToLower(uint16_t code) {
    if ((code >= 65 && code <= 90) || (code >= 192 && code <= 222 && code != 215)) {
        return uint16_t(code + 32);
    }
    return code == 159 ? 255 : code;
}

int CKeyboardLayout::PhoneDigit(uint16_t code) {
    // Folding to upper case first lets lower-case letters use the same ranges, so 'k' and 'K' both
    // give 5.
    const uint16_t c = ToUpper(code);
    const auto in = [c](uint16_t low, uint16_t high) { return c >= low && c <= high; };
    if (in('A', 'C') || in(192, 197)) {
        return 2;
    }
    if (in('D', 'F') || in(200, 203)) {
        return 3;
    }
    if (in('G', 'I') || in(204, 207)) {
        return 4;
    }
    if (in('J', 'L')) {
        return 5;
    }
    if (in('M', 'O') || in(210, 214)) {
        return 6;
    }
    if (in('P', 'S')) {
        return 7;
    }
    if (in('T', 'V') || in(217, 220)) {
        return 8;
    }
    if (in('W', 'Z') || c == 159) {
        return 9;
    }
    if (c == ' ') {
        return 0;
    }
    if (in('0', '9')) {
        return c - '0';
    }
    // Any other code from 32 up, including key codes above 255, gives 1; codes below 32 give -1.
    return c >= 32 ? 1 : -1;
}
