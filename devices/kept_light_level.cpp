/*
 * Reads and writes the kept level as one 32-bit word at the start of battery RAM, checked against
 * its complement on each read.
 */
#include "devices/kept_light_level.h"

#include "platform/sim/hw.h"
#include "platform/sim/nvram.h"

namespace {

constexpr uint32_t kAddress = sim::kBatteryRamBase;

uint32_t Encoded(uint16_t level) {
    // Level 0x1234 gives 0x1234EDCB.
    return uint32_t(level) << 16 | uint16_t(~level);
}

}  // namespace

std::optional<uint16_t> KeptLightLevel() {
    const uint32_t bytes = hw::Read32(kAddress);
    const auto level = uint16_t(bytes >> 16);
    if (bytes != Encoded(level)) {
        return std::nullopt;
    }
    return level;
}

void KeepLightLevel(uint16_t level) {
    if (hw::Read32(kAddress) != Encoded(level)) {
        hw::Write32(kAddress, Encoded(level));
    }
}
