#pragma once
// CAN frames as can-utils writes them (candump -L, cansend): ID#DATA with the identifier in
// hexadecimal (three digits for an 11-bit frame, eight for a 29-bit one), the data as hex byte
// pairs, "R" for a remote frame, and "_D" after eight data bytes for a data length code D of
// 9-15.

#include <cstdint>
#include <string>

#include "platform/sim/can_frame.h"

namespace sim {

// "ID#DATA": an identifier of more than three digits or above 0x7FF is a 29-bit one; data is
// up to eight byte pairs, optionally separated by '.'. False (why in error) for anything else.
bool ParseCanFrameText(const std::string& text, CanFrame* frame, std::string* error);
std::string FormatCanFrameText(const CanFrame& frame);

}  // namespace sim
