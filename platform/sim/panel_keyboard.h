#pragma once
// The PS/2 keyboard plugged into the simulated panel: the scan-code set 2 bytes (makes and
// breaks, with the modifier keys around them) that type a character in the US or the Canadian
// French layout, or press a named key. French accented letters the layout has no key for are
// typed with its dead keys.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class PanelLayout { kUs, kCanadianFrench };

// "us" / "fr".
const char* PanelLayoutName(PanelLayout layout);
bool ParsePanelLayout(const std::string& name, PanelLayout* layout);

// The scan codes that type one Windows-1252 character; false when the layout cannot type it.
bool EncodePanelChar(PanelLayout layout, uint8_t character, std::vector<uint8_t>* codes);
// A named key, optionally after modifiers ("F2", "ctrl+F2", "shift+Tab", "altgr+E", "Enter",
// "Esc", "Up", "Backspace", "CapsLock", ...; case does not matter). A single character names
// its key in the US layout. False for an unknown name.
bool EncodePanelKey(const std::string& name, std::vector<uint8_t>* codes);

}  // namespace sim
