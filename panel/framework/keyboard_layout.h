#pragma once
// CKeyboardLayout: the PS/2 keyboard plugged into the front panel. The manager feeds it the
// scan-code set 2 bytes the panel forwards, one at a time; it keeps the modifier and lock state,
// maps make codes through the US (ENUS) or Canadian French (FRCA) tables into key events,
// composes the French dead keys with the following letter and queues up to four events for the
// manager to take. It also gives the telephone-keypad digit of a character (passwords typed on
// the keypad).

#include <cstdint>

#include "panel/framework/key_event.h"

class CKeyboardLayout {
public:
    // The four characters read as a big-endian word.
    static constexpr uint32_t kEnus = 0x454E5553;
    static constexpr uint32_t kFrca = 0x46524341;

    // Bits of the modifier word. The panel's state byte replaces the low eight.
    static constexpr uint16_t kLeftCtrlBit = 0x1;
    static constexpr uint16_t kLeftAltBit = 0x2;
    static constexpr uint16_t kLeftShiftBit = 0x4;
    static constexpr uint16_t kRightCtrlBit = 0x8;
    static constexpr uint16_t kAltGrBit = 0x10;
    static constexpr uint16_t kRightShiftBit = 0x20;
    static constexpr uint16_t kCapsLockBit = 0x40;
    static constexpr uint16_t kNumLockBit = 0x80;
    static constexpr uint16_t kScrollLockBit = 0x100;
    static constexpr uint16_t kBreakBit = 0x200;
    static constexpr uint16_t kExtendedBit = 0x400;
    static constexpr uint16_t kDefinedBits = 0x7FF;

    static constexpr uint8_t kQueueSize = 4;
    static constexpr uint8_t kNoDeadKey = 255;
    // Scan codes beyond the tables are ignored.
    static constexpr uint8_t kLastScanCode = 0x83;

    CKeyboardLayout() = default;

    // 1 for kEnus or kFrca (stored), 0 for anything else (unchanged).
    int SetLayout(uint32_t code);
    uint32_t Layout() const { return layout_; }

    // 1 when the byte was taken (a prefix, or a key handled), 0 when ignored.
    int ProcessScanCode(uint8_t code);
    // 1 and the oldest event, or 0 when the queue is empty.
    int PopKey(KeyEvent* event);
    // 1 stored, 0 when four are queued (the event is dropped).
    int PushKey(const KeyEvent* event);
    uint8_t Queued() const { return count_; }

    // The panel's state byte becomes the low byte of the modifier word.
    void SetStateByte(uint8_t state) { modifiers_ = uint16_t((modifiers_ & 0xFF00) | state); }
    uint16_t Modifiers() const { return modifiers_; }
    uint8_t PendingDeadKey() const { return deadKey_; }

    // The other case of a Windows-1252 letter, or the code unchanged.
    static uint16_t ToUpper(uint16_t code);
    static uint16_t ToLower(uint16_t code);
    // Telephone-keypad digit 0..9, 1 for other printable characters, -1 below 32.
    static int PhoneDigit(uint16_t code);

private:
    bool Held(uint16_t bits) const { return (modifiers_ & bits) != 0; }
    // The key code of a scan code (0 for none) and whether it is a numeric-keypad key.
    uint16_t MapExtended(uint8_t code, bool* keypad) const;
    uint16_t MapPlain(uint8_t code, bool* keypad) const;
    void UpdateModifiers(uint16_t code, bool release);
    // French dead keys: queues what the key gives.
    void DeadKeyStep(KeyEvent event);
    void Queue(uint16_t code, uint16_t flags);

    uint32_t layout_ = kEnus;
    uint16_t modifiers_ = 0;
    uint8_t deadKey_ = kNoDeadKey;
    uint8_t count_ = 0;
    KeyEvent queue_[kQueueSize] = {};
};
