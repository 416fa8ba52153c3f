/*
 * Turns one character or one key name into PS/2 scan-code set 2 bytes for the simulated panel's
 * keyboard. Each key is a make code, then 0xF0 and the same code as its break, with 0xE0 before
 * both for extended keys; modifiers are pressed first and released last. A character is looked up
 * in the layout's own table, then in the letter table shared by both layouts. Canadian French
 * characters with no key of their own are typed as a dead key followed by the base letter, or by
 * the space bar for the bare accent.
 */
#include "platform/sim/panel_keyboard.h"

#include <cctype>

namespace sim {
namespace {

// A key as the keyboard reports it: extended keys send 0xE0 before both their make and their
// break.
struct Key {
    uint8_t code;
    bool extended;
};

constexpr Key kLeftShift{0x12, false};
constexpr Key kLeftCtrl{0x14, false};
constexpr Key kLeftAlt{0x11, false};
constexpr Key kAltGr{0x11, true};
constexpr Key kSpace{0x29, false};

// Which modifier goes with a table column: kPlain for no modifier, kShift for left Shift,
// kAltGrMod for the extended right Alt.
enum Mod : uint8_t { kPlain = 0, kShift = 1, kAltGrMod = 2 };

// A key of a layout and the character it types plainly, with Shift and with AltGr (0: none).
struct Row {
    uint8_t code;
    uint8_t plain;
    uint8_t shift;
    uint8_t altGr;
};

// Keys that type the same characters in both layouts, the space bar included. They are searched
// after the layout's own table, so a layout row giving the same character wins.
constexpr Row kLetters[] = {
    {0x15, 'q', 'Q', 0}, {0x1D, 'w', 'W', 0}, {0x24, 'e', 'E', 0}, {0x2D, 'r', 'R', 0},
    {0x2C, 't', 'T', 0}, {0x35, 'y', 'Y', 0}, {0x3C, 'u', 'U', 0}, {0x43, 'i', 'I', 0},
    {0x1C, 'a', 'A', 0}, {0x1B, 's', 'S', 0}, {0x23, 'd', 'D', 0}, {0x2B, 'f', 'F', 0},
    {0x34, 'g', 'G', 0}, {0x33, 'h', 'H', 0}, {0x3B, 'j', 'J', 0}, {0x42, 'k', 'K', 0},
    {0x4B, 'l', 'L', 0}, {0x1A, 'z', 'Z', 0}, {0x22, 'x', 'X', 0}, {0x21, 'c', 'C', 0},
    {0x2A, 'v', 'V', 0}, {0x32, 'b', 'B', 0}, {0x31, 'n', 'N', 0}, {0x3A, 'm', 'M', 0},
    {0x44, 'o', 'O', 0}, {0x4D, 'p', 'P', 0}, {0x29, ' ', ' ', 0},
};

// The US layout's digit and punctuation keys, with no AltGr column.
constexpr Row kUs[] = {
    {0x0E, '`', '~', 0}, {0x16, '1', '!', 0},  {0x1E, '2', '@', 0}, {0x26, '3', '#', 0},
    {0x25, '4', '$', 0}, {0x2E, '5', '%', 0},  {0x36, '6', '^', 0}, {0x3D, '7', '&', 0},
    {0x3E, '8', '*', 0}, {0x46, '9', '(', 0},  {0x45, '0', ')', 0}, {0x4E, '-', '_', 0},
    {0x55, '=', '+', 0}, {0x54, '[', '{', 0},  {0x5B, ']', '}', 0}, {0x5D, '\\', '|', 0},
    {0x4C, ';', ':', 0}, {0x52, '\'', '"', 0}, {0x41, ',', '<', 0}, {0x49, '.', '>', 0},
    {0x4A, '/', '?', 0},
};

// The dead keys of the French layout have 0 where they stand.
constexpr Row kFrench[] = {
    {0x0E, '#', '|', '\\'}, {0x16, '1', '!', 0xB1},  {0x1E, '2', '"', '@'},  {0x26, '3', '/', 0xA3},
    {0x25, '4', '$', 0xA2}, {0x2E, '5', '%', 0xA4},  {0x36, '6', '?', 0xAC}, {0x3D, '7', '&', 0xA6},
    {0x3E, '8', '*', 0xB2}, {0x46, '9', '(', 0xB3},  {0x45, '0', ')', 0xBC}, {0x4E, '-', '_', 0xBD},
    {0x55, '=', '+', 0xBE}, {0x41, ',', '\'', 0xAF}, {0x49, '.', '.', 0xAD}, {0x4A, 0xE9, 0xC9, 0},
    {0x4C, ';', ':', '~'},  {0x4D, 'p', 'P', 0xB6},  {0x44, 'o', 'O', 0xA7}, {0x52, 0, 0, '{'},
    {0x54, 0, 0, '['},      {0x5B, 0, 0, ']'},       {0x5D, '<', '>', '}'},
};

// French dead keys: how each is struck, and the spacing character it gives before a space.
enum Dead { kAcute, kCircumflex, kGrave, kDiaeresis, kCedilla, kDeadKeys };
// mod says which modifier, if any, is held while the dead key is struck.
struct DeadKey {
    uint8_t code;
    Mod mod;
    uint8_t spacing;
};
// Indexed by Dead, so the row order must follow the enum: kDead[kCircumflex] is key 0x54 struck
// plainly.
constexpr DeadKey kDead[kDeadKeys] = {
    {0x4A, kAltGrMod, 0xB4}, {0x54, kPlain, '^'},  {0x52, kPlain, '`'},
    {0x5B, kShift, 0xA8},    {0x5B, kPlain, 0xB8},
};

// The composed characters: base letter, then acute, circumflex, grave, diaeresis, cedilla.
constexpr uint8_t kCompose[][6] = {
    {'a', 0xE1, 0xE2, 0xE0, 0xE4, 0}, {'e', 0xE9, 0xEA, 0xE8, 0xEB, 0},
    {'i', 0xED, 0xEE, 0xEC, 0xEF, 0}, {'o', 0xF3, 0xF4, 0xF2, 0xF6, 0},
    {'u', 0xFA, 0xFB, 0xF9, 0xFC, 0}, {'y', 0xFD, 0, 0, 0xFF, 0},
    {'c', 0, 0, 0, 0, 0xE7},          {'A', 0xC1, 0xC2, 0xC0, 0xC4, 0},
    {'E', 0xC9, 0xCA, 0xC8, 0xCB, 0}, {'I', 0xCD, 0xCE, 0xCC, 0xCF, 0},
    {'O', 0xD3, 0xD4, 0xD2, 0xD6, 0}, {'U', 0xDA, 0xDB, 0xD9, 0xDC, 0},
    {'Y', 0xDD, 0, 0, 0x9F, 0},       {'C', 0, 0, 0, 0, 0xC7},
};

// Pushes the press bytes for key, e.g. E0 11 for AltGr.
void Make(Key key, std::vector<uint8_t>* codes) {
    if (key.extended) {
        codes->push_back(0xE0);
    }
    codes->push_back(key.code);
}

// Pushes the release bytes: 0xF0 then the code, after 0xE0 for an extended key, e.g. E0 F0 11.
void Break(Key key, std::vector<uint8_t>* codes) {
    if (key.extended) {
        codes->push_back(0xE0);
    }
    codes->push_back(0xF0);
    codes->push_back(key.code);
}

// Presses the modifiers in order, taps the key, then releases the modifiers in reverse. For
// example 'Q' with left Shift gives 12 15 F0 15 F0 12.
void Strike(Key key, const std::vector<Key>& modifiers, std::vector<uint8_t>* codes) {
    for (const Key& m : modifiers) {
        Make(m, codes);
    }
    Make(key, codes);
    Break(key, codes);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
        Break(*m, codes);
    }
}

// Taps an unextended key under the one modifier that mod names.
void StrikeMod(uint8_t code, Mod mod, std::vector<uint8_t>* codes) {
    std::vector<Key> modifiers;
    if (mod == kShift) {
        modifiers.push_back(kLeftShift);
    } else if (mod == kAltGrMod) {
        modifiers.push_back(kAltGr);
    }
    Strike({code, false}, modifiers, codes);
}

// Returns the first row whose plain, shifted or (when allowed) AltGr character is c. Within a row
// the plain column is tried first. The c != 0 tests keep the 0 placeholders of absent characters
// from ever matching.
template <size_t N>
bool FindDirect(const Row (&rows)[N], uint8_t c, bool withAltGr, std::vector<uint8_t>* codes) {
    for (const Row& row : rows) {
        if (row.plain == c && c != 0) {
            StrikeMod(row.code, kPlain, codes);
            return true;
        }
        if (row.shift == c && c != 0) {
            StrikeMod(row.code, kShift, codes);
            return true;
        }
        if (withAltGr && row.altGr == c && c != 0) {
            StrikeMod(row.code, kAltGrMod, codes);
            return true;
        }
    }
    return false;
}

void StrikeDead(Dead dead, std::vector<uint8_t>* codes) {
    StrikeMod(kDead[dead].code, kDead[dead].mod, codes);
}

// Tries the direct keys first, then the bare accent, then a dead key plus letter. For example '^'
// is not on any key, so dead key 0x54 and the space bar give 54 F0 54 29 F0 29. Likewise 'ê'
// (0xEA) is found in the circumflex column of the 'e' row, giving 54 F0 54 24 F0 24.
bool EncodeFrench(uint8_t c, std::vector<uint8_t>* codes) {
    if (FindDirect(kFrench, c, true, codes) || FindDirect(kLetters, c, false, codes)) {
        return true;
    }
    for (int d = 0; d < kDeadKeys; ++d) {
        if (kDead[d].spacing == c) {
            StrikeDead(Dead(d), codes);
            Strike(kSpace, {}, codes);
            return true;
        }
    }
    // Column d + 1 of a compose row belongs to dead key d, which is why the columns follow the
    // Dead order.
    for (const auto& row : kCompose) {
        for (int d = 0; d < kDeadKeys; ++d) {
            if (row[d + 1] == c) {
                StrikeDead(Dead(d), codes);
                return FindDirect(kLetters, row[0], false, codes);
            }
        }
    }
    return false;
}

struct Named {
    const char* name;
    Key key;
};

// Names are matched after lowercasing, so each entry must be written in lower case. "esc" and
// "escape" give the same key, and "enter" and "kpenter" differ only by the extended flag.
constexpr Named kNamed[] = {
    {"esc", {0x76, false}},        {"escape", {0x76, false}},    {"enter", {0x5A, false}},
    {"tab", {0x0D, false}},        {"backspace", {0x66, false}}, {"space", {0x29, false}},
    {"f1", {0x05, false}},         {"f2", {0x06, false}},        {"f3", {0x04, false}},
    {"f4", {0x0C, false}},         {"f5", {0x03, false}},        {"f6", {0x0B, false}},
    {"f7", {0x83, false}},         {"f8", {0x0A, false}},        {"f9", {0x01, false}},
    {"f10", {0x09, false}},        {"f11", {0x78, false}},       {"f12", {0x07, false}},
    {"up", {0x75, true}},          {"down", {0x72, true}},       {"left", {0x6B, true}},
    {"right", {0x74, true}},       {"home", {0x6C, true}},       {"end", {0x69, true}},
    {"pgup", {0x7D, true}},        {"pgdn", {0x7A, true}},       {"insert", {0x70, true}},
    {"delete", {0x71, true}},      {"capslock", {0x58, false}},  {"numlock", {0x77, false}},
    {"scrolllock", {0x7E, false}}, {"kpenter", {0x5A, true}},    {"shift", {0x12, false}},
    {"ctrl", {0x14, false}},       {"alt", {0x11, false}},       {"altgr", {0x11, true}},
};

// The cast to unsigned char keeps bytes above 0x7F valid arguments for std::tolower.
std::string Lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

}  // namespace

// Any layout other than kUs reads as "fr".
const char* PanelLayoutName(PanelLayout layout) {
    return layout == PanelLayout::kUs ? "us" : "fr";
}

// The name is matched regardless of case, and *layout is left unchanged when no name matches.
bool ParsePanelLayout(const std::string& name, PanelLayout* layout) {
    const std::string lower = Lower(name);
    if (lower == "us" || lower == "enus") {
        *layout = PanelLayout::kUs;
        return true;
    }
    if (lower == "fr" || lower == "frca") {
        *layout = PanelLayout::kCanadianFrench;
        return true;
    }
    return false;
}

// Codes are built in a scratch vector and appended only on success, so a failed lookup leaves
// *codes as it was.
bool EncodePanelChar(PanelLayout layout, uint8_t character, std::vector<uint8_t>* codes) {
    std::vector<uint8_t> out;
    const bool ok = layout == PanelLayout::kUs ? FindDirect(kUs, character, false, &out) ||
                                                     FindDirect(kLetters, character, false, &out)
                                               : EncodeFrench(character, &out);
    if (ok) {
        codes->insert(codes->end(), out.begin(), out.end());
    }
    return ok;
}

// Leading "mod+" prefixes are stripped one at a time, e.g. "ctrl+shift+Tab" gives Ctrl and Shift
// around the Tab key. Any unknown prefix fails the whole name before anything is written.
bool EncodePanelKey(const std::string& name, std::vector<uint8_t>* codes) {
    std::vector<Key> modifiers;
    std::string rest = name;
    for (;;) {
        const size_t plus = rest.find('+');
        // A '+' at the very start or end is not a separator, so "+" stays the key name itself.
        if (plus == std::string::npos || plus == 0 || plus + 1 == rest.size()) {
            break;
        }
        const std::string mod = Lower(rest.substr(0, plus));
        if (mod == "ctrl") {
            modifiers.push_back(kLeftCtrl);
        } else if (mod == "shift") {
            modifiers.push_back(kLeftShift);
        } else if (mod == "alt") {
            modifiers.push_back(kLeftAlt);
        } else if (mod == "altgr") {
            modifiers.push_back(kAltGr);
        } else {
            return false;
        }
        rest = rest.substr(plus + 1);
    }
    const std::string lower = Lower(rest);
    for (const Named& named : kNamed) {
        if (lower == named.name) {
            Strike(named.key, modifiers, codes);
            return true;
        }
    }
    // A single character is lowercased and matched only against the plain column. So "A" taps the
    // a key without Shift, and a shifted symbol such as "!" is not found.
    if (rest.size() == 1) {
        const uint8_t c = uint8_t(std::tolower(static_cast<unsigned char>(rest[0])));
        for (const Row* rows : {kLetters, kUs}) {
            const size_t n = rows == kLetters ? std::size(kLetters) : std::size(kUs);
            for (size_t i = 0; i < n; ++i) {
                if (rows[i].plain == c) {
                    Strike({rows[i].code, false}, modifiers, codes);
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace sim
