#pragma once
// The texts of the status screen, from the objects they show: the clock line, the sign's
// description and colour, and the rotating information lines.

#include <cstddef>
#include <cstdint>

class PanelHost;

namespace status_lines {

inline constexpr int kInformationLines = 6;

// "%02d:%02d:%02d %s%02d/%02d/%d" of the local time (seconds since 1970): a 12-hour clock with
// "AM "/"PM " in English, a 24-hour clock without suffix in French.
void Clock(uint32_t seconds, bool french, char* out, size_t capacity);
// The matrix kind with its size, then the colour.
void SignDescription(const PanelHost& manager, char* out, size_t capacity);
// Information line 0..5 (version, legibility, message, source, brightness, modem signal);
// false when the line is blank.
bool Information(const PanelHost& manager, int index, char* out, size_t capacity);
// The brightness shown: the level scaled, limited and as a percentage of 255, rounded up.
uint32_t BrightnessPercent(uint32_t level, uint32_t scaler, uint32_t maximum);
// Bit 0x20 of brenFeatureSet: the information lines include the modem signal.
bool ModemPresent();

}  // namespace status_lines
