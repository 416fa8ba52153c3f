// The PS/2 keyboard translator: make and break codes through the US and Canadian French tables,
// modifiers and locks, the numeric and extended keys, the French dead keys, the four-event queue
// and the case and telephone-digit helpers.
#include "panel/framework/keyboard_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace keyboard_layout_test {
namespace {

namespace {

using Bytes = std::vector<uint8_t>;
using Events = std::vector<KeyEvent>;

// Builds the expected event with key::Make; flags default to none.
constexpr KeyEvent K(uint16_t code, uint16_t flags = 0) {
    return key::Make(code, flags);
}

// Feeds every byte, then pops until PopKey stops returning 1. The queue holds four events, so one
// call returns at most four.
Events Translate(CKeyboardLayout& keyboard, const Bytes& bytes) {
    for (uint8_t b : bytes) {
        keyboard.ProcessScanCode(b);
    }
    Events events;
    KeyEvent event = 0;
    while (keyboard.PopKey(&event) == 1) {
        events.push_back(event);
    }
    return events;
}

struct Case {
    const char* name;
    uint32_t layout;
    // Written with SetStateByte before any code, for the lock and shift bits such as kCapsLockBit
    // and kLeftShiftBit.
    uint8_t stateByte;  // the panel's state byte before the codes
    Bytes codes;
    Events expected;
};

constexpr uint32_t kEnus = CKeyboardLayout::kEnus;
constexpr uint32_t kFrca = CKeyboardLayout::kFrca;
constexpr uint8_t kCaps = CKeyboardLayout::kCapsLockBit;
constexpr uint8_t kNum = CKeyboardLayout::kNumLockBit;
constexpr uint8_t kShift = CKeyboardLayout::kLeftShiftBit;

// 0xF0 announces a break and 0xE0 an extended code. In the first case the left shift's make gives
// its own event, 0x1C under shift gives 'A', and the two breaks add nothing. In the dead-key cases
// the accent waits for the next key: a composing letter gives one event, and a key without a
// composition gives the spacing accent and then the key.
TEST(KeyboardLayoutTest, ScanCodesGiveTheirEvents) {
    const Case cases[] = {
        {"shifted a, breaks queue nothing",
         kEnus,
         0,
         {0x12, 0x1C, 0xF0, 0x1C, 0xF0, 0x12},
         {K(key::kLeftShift), K('A')}},
        {"caps lock gives upper case", kEnus, kCaps, {0x1C}, {K('A')}},
        {"caps lock with shift gives lower case", kEnus, kCaps | kShift, {0x1C}, {K('a')}},
        {"caps lock leaves digits", kEnus, kCaps, {0x16}, {K('1')}},
        {"ctrl held marks the event",
         kEnus,
         0,
         {0x14, 0x06},
         {K(key::kLeftCtrl, key::kCtrlFlag), K(key::kF2, key::kCtrlFlag)}},
        {"numeric keypad navigates", kEnus, 0, {0x6B}, {K(key::kLeft, key::kKeypadFlag)}},
        {"num lock alone still navigates", kEnus, kNum, {0x6B}, {K(key::kLeft, key::kKeypadFlag)}},
        {"num lock and shift give the digit",
         kEnus,
         kNum | kShift,
         {0x6B},
         {K('4', key::kKeypadFlag)}},
        {"keypad 5 has no navigation key in French", kFrca, 0, {0x73}, {}},
        {"extended arrows are not keypad keys", kEnus, 0, {0xE0, 0x75}, {K(key::kUp)}},
        {"extended keypad enter", kEnus, 0, {0xE0, 0x5A}, {K(key::kEnter, key::kKeypadFlag)}},
        {"extended break", kEnus, 0, {0xE0, 0xF0, 0x75}, {}},
        {"unknown extended code ends the prefixes", kEnus, 0, {0xE0, 0xF0, 0x33, 0x1C}, {K('a')}},
        {"a break of a code without a key ends it", kEnus, 0, {0xF0, 0x00, 0x1C}, {K('a')}},
        {"codes beyond the table are ignored", kEnus, 0, {0x84, 0xFF, 0x1C}, {K('a')}},
        {"french shifted 3", kFrca, kShift, {0x26}, {K('/')}},
        {"altgr gives its own table", kFrca, 0, {0xE0, 0x11, 0x16}, {K(key::kRightAlt), K(0xB1)}},
        {"altgr without an entry falls back", kFrca, CKeyboardLayout::kAltGrBit, {0x1C}, {K('a')}},
        {"us layout has no altgr table", kEnus, CKeyboardLayout::kAltGrBit, {0x16}, {K('1')}},
        {"french e acute key", kFrca, kShift, {0x4A}, {K(0xC9)}},
        {"caps lock lowers a shifted accented letter", kFrca, kCaps | kShift, {0x4A}, {K(0xE9)}},
        // Dead keys.
        {"circumflex e", kFrca, 0, {0x54, 0x24}, {K(0xEA)}},
        {"circumflex space", kFrca, 0, {0x54, 0x29}, {K('^')}},
        {"circumflex c has no composition", kFrca, 0, {0x54, 0x21}, {K('^'), K('c')}},
        {"cedilla c", kFrca, 0, {0x5B, 0x21}, {K(0xE7)}},
        {"diaeresis y after shift is released",
         kFrca,
         0,
         {0x12, 0x5B, 0xF0, 0x12, 0x35},
         {K(key::kLeftShift), K(0xFF)}},
        {"diaeresis Y", kFrca, kShift, {0x5B, 0x35}, {K(0x9F)}},
        {"grave A", kFrca, kShift, {0x52, 0x1C}, {K(0xC0)}},
        {"acute from altgr", kFrca, CKeyboardLayout::kAltGrBit, {0x4A, 0x24}, {K(0xE9)}},
        {"two dead keys give both spacing characters", kFrca, 0, {0x54, 0x52}, {K('^'), K('`')}},
        {"backspace cancels the dead key", kFrca, 0, {0x54, 0x66, 0x24}, {K('e')}},
        {"a function key leaves it pending", kFrca, 0, {0x54, 0x05, 0x24}, {K(key::kF1), K(0xEA)}},
        {"ctrl completes with its flag only",
         kFrca,
         0,
         {0x54, 0x14, 0x24},
         {K(key::kLeftCtrl, key::kCtrlFlag), K(0xEA, key::kCtrlFlag)}},
        {"us layout has no dead keys", kEnus, kShift, {0x36, 0x24}, {K('^'), K('E')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh keyboard for each case, so no modifier, lock or pending dead key carries over.
        CKeyboardLayout keyboard;
        keyboard.SetLayout(c.layout);
        keyboard.SetStateByte(c.stateByte);
        EXPECT_EQ(Translate(keyboard, c.codes), c.expected);
    }
}

TEST(KeyboardLayoutTest, ModifiersAndLocksFollowTheKeys) {
    CKeyboardLayout keyboard;
    // The makes of both shifts, both ctrls (0x14 and E0 14) and both alts (0x11 and E0 11) set six
    // bits, 0x3F. Their breaks clear them again.
    Translate(keyboard, {0x12, 0x59, 0x14, 0xE0, 0x14, 0x11, 0xE0, 0x11});
    EXPECT_EQ(keyboard.Modifiers(), 0x3F);
    Translate(keyboard,
              {0xF0, 0x12, 0xF0, 0x59, 0xF0, 0x14, 0xE0, 0xF0, 0x14, 0xF0, 0x11, 0xE0, 0xF0, 0x11});
    EXPECT_EQ(keyboard.Modifiers(), 0);
    // Locks toggle on their makes only.
    Translate(keyboard, {0x58, 0xF0, 0x58, 0x77, 0xF0, 0x77, 0x7E, 0xF0, 0x7E});
    // The three lock makes toggle 0x1C0. A second caps-lock make clears 0x40, leaving 0x180.
    EXPECT_EQ(keyboard.Modifiers(), 0x1C0);
    Translate(keyboard, {0x58, 0xF0, 0x58});
    EXPECT_EQ(keyboard.Modifiers(), 0x180);
    // The panel's state byte replaces the low eight bits only.
    keyboard.SetStateByte(0x04);
    // The low byte of 0x180 is 0x80; replacing it with 0x04 leaves 0x100 | 0x04 = 0x104.
    EXPECT_EQ(keyboard.Modifiers(), 0x104);
    // Prefixes are taken, the ignored codes not.
    EXPECT_EQ(keyboard.ProcessScanCode(0xF0), 1);
    EXPECT_EQ(keyboard.ProcessScanCode(0x00), 0);
    EXPECT_EQ(keyboard.Modifiers(), 0x104);
}

TEST(KeyboardLayoutTest, AFifthEventIsDropped) {
    CKeyboardLayout keyboard;
    for (uint8_t code : {0x1C, 0x32, 0x21, 0x23, 0x24}) {
        // Every make reports 1, even the fifth, whose event finds the queue full.
        EXPECT_EQ(keyboard.ProcessScanCode(code), 1);
    }
    EXPECT_EQ(keyboard.Queued(), 4);
    const KeyEvent extra = K('z');
    // PushKey returns 0 when four events are already queued.
    EXPECT_EQ(keyboard.PushKey(&extra), 0);
    EXPECT_EQ(Translate(keyboard, {}), (Events{K('a'), K('b'), K('c'), K('d')}));
    EXPECT_EQ(keyboard.PopKey(nullptr), 0);
}

TEST(KeyboardLayoutTest, OnlyTheTwoLayoutsAreTaken) {
    CKeyboardLayout keyboard;
    // A value that is neither layout returns 0 and leaves the fresh keyboard on kEnus.
    EXPECT_EQ(keyboard.SetLayout(0x44455545), 0);
    EXPECT_EQ(keyboard.Layout(), CKeyboardLayout::kEnus);
    EXPECT_EQ(keyboard.SetLayout(CKeyboardLayout::kFrca), 1);
    EXPECT_EQ(keyboard.Layout(), CKeyboardLayout::kFrca);
}

TEST(KeyboardLayoutTest, CaseAndPhoneDigits) {
    struct Pair {
        uint16_t lower, upper;
    };
    // The pairs convert both ways, including 0xFF with 0x9F. The unchanged list holds digits,
    // symbols, 247, 215, 0xDF and a function key.
    for (const Pair p :
         {Pair{'a', 'A'}, Pair{'z', 'Z'}, Pair{0xE0, 0xC0}, Pair{0xFE, 0xDE}, Pair{0xFF, 0x9F}}) {
        EXPECT_EQ(CKeyboardLayout::ToUpper(p.lower), p.upper) << p.lower;
        EXPECT_EQ(CKeyboardLayout::ToLower(p.upper), p.lower) << p.upper;
    }
    for (uint16_t unchanged : {uint16_t('1'), uint16_t(247), uint16_t(215), uint16_t(0xDF),
                               uint16_t(key::kF1), uint16_t('@')}) {
        EXPECT_EQ(CKeyboardLayout::ToUpper(unchanged), unchanged);
        EXPECT_EQ(CKeyboardLayout::ToLower(unchanged), unchanged) << unchanged;
    }
    struct Digit {
        uint16_t code;
        int digit;
    };
    // Letters map to their telephone-key digits ('a' to 2, 'r' to 7, 'z' to 9), digits to
    // themselves, space to 0 and '!' to 1; 0x1F has no digit and gives -1.
    const Digit digits[] = {{'r', 7},  {0xE9, 3}, {'!', 1},  {' ', 0},  {'0', 0},  {'9', 9},
                            {'a', 2},  {'C', 2},  {'l', 5},  {'s', 7},  {'v', 8},  {'z', 9},
                            {0xFF, 9}, {0xC5, 2}, {0xD5, 6}, {0xDC, 8}, {0xC7, 1}, {0x1F, -1}};
    for (const Digit& d : digits) {
        EXPECT_EQ(CKeyboardLayout::PhoneDigit(d.code), d.digit) << d.code;
    }
}

}  // namespace

}  // namespace
}  // namespace keyboard_layout_test
