#pragma once
// The last photocell level, kept in the board's battery-backed RAM so that a restart finds it
// without a write to the flash. Four bytes at the RAM's start: the level, high byte first, then
// its complement. Anything else (a new board, a lost battery, damaged bytes) is no level.

#include <cstdint>
#include <optional>

std::optional<uint16_t> KeptLightLevel();
// Writes the bytes only when they do not already hold the level.
void KeepLightLevel(uint16_t level);
