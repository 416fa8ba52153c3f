#pragma once
// KeyEvent: one panel input event in 16 bits. The key code is in bits 15..3; bit 2 is set while
// a Ctrl key is held (keyboard only), bit 1 asks the screen to replace the character it added
// last (a repeated press of the same keypad key), bit 0 marks a key of the panel's keypad or of
// the keyboard's numeric keypad.

#include <cstdint>

using KeyEvent = uint16_t;

namespace key {

inline constexpr uint16_t kKeypadFlag = 0x1;
inline constexpr uint16_t kReplaceFlag = 0x2;
inline constexpr uint16_t kCtrlFlag = 0x4;
inline constexpr uint16_t kFlagMask = 0x7;

// Key codes.
inline constexpr uint16_t kBackspace = 8;
inline constexpr uint16_t kTab = 9;
inline constexpr uint16_t kEnter = 10;
inline constexpr uint16_t kEscape = 27;
inline constexpr uint16_t kSpace = 32;
inline constexpr uint16_t kF1 = 0x100;  // F1..F12: 0x100..0x10B
inline constexpr uint16_t kF2 = 0x101;
inline constexpr uint16_t kF3 = 0x102;
inline constexpr uint16_t kF4 = 0x103;
inline constexpr uint16_t kF5 = 0x104;
inline constexpr uint16_t kF6 = 0x105;
inline constexpr uint16_t kF7 = 0x106;
inline constexpr uint16_t kF8 = 0x107;
inline constexpr uint16_t kF9 = 0x108;
inline constexpr uint16_t kF10 = 0x109;
inline constexpr uint16_t kF11 = 0x10A;
inline constexpr uint16_t kF12 = 0x10B;
inline constexpr uint16_t kLeftCtrl = 0x10C;
inline constexpr uint16_t kLeftAlt = 0x10D;
inline constexpr uint16_t kLeftShift = 0x10E;
inline constexpr uint16_t kRightCtrl = 0x10F;
inline constexpr uint16_t kRightAlt = 0x110;
inline constexpr uint16_t kRightShift = 0x111;
inline constexpr uint16_t kCapsLock = 0x112;
inline constexpr uint16_t kNumLock = 0x113;
inline constexpr uint16_t kScrollLock = 0x114;
inline constexpr uint16_t kInsert = 0x115;
inline constexpr uint16_t kDelete = 0x116;
inline constexpr uint16_t kHome = 0x117;
inline constexpr uint16_t kEnd = 0x118;
inline constexpr uint16_t kPageUp = 0x119;
inline constexpr uint16_t kPageDown = 0x11A;
inline constexpr uint16_t kUp = 0x11B;
inline constexpr uint16_t kLeft = 0x11C;
inline constexpr uint16_t kRight = 0x11D;
inline constexpr uint16_t kDown = 0x11E;
inline constexpr uint16_t kLeftWindows = 0x11F;
inline constexpr uint16_t kRightWindows = 0x120;
inline constexpr uint16_t kMenu = 0x121;
inline constexpr uint16_t kPrintScreen = 0x122;
// Given by navigation to a screen entered with the resume flag.
inline constexpr uint16_t kResume = 0x123;

constexpr KeyEvent Make(uint16_t code, uint16_t flags = 0) {
    return KeyEvent((code << 3) | (flags & kFlagMask));
}
constexpr uint16_t Code(KeyEvent event) {
    return uint16_t(event >> 3);
}
constexpr uint16_t Flags(KeyEvent event) {
    return uint16_t(event & kFlagMask);
}
constexpr bool IsKeypad(KeyEvent event) {
    return (event & kKeypadFlag) != 0;
}
constexpr bool Replaces(KeyEvent event) {
    return (event & kReplaceFlag) != 0;
}
constexpr bool WithCtrl(KeyEvent event) {
    return (event & kCtrlFlag) != 0;
}
// Backspace, or the panel keypad's Left key, which deletes like it in the entry services.
constexpr bool Deletes(KeyEvent event) {
    return Code(event) == kBackspace || (Code(event) == kLeft && IsKeypad(event));
}

}  // namespace key
