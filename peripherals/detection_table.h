#pragma once
// What auto-detection probes and how it names what answers: the nine probe identifiers, the
// accepted answer range, and the table that turns a heard {identifier, sub-address} into a
// peripheral id (a row's first identifier is searched before its second; a third descriptor
// value, when a row has one, follows the bus kind in the descriptor).

#include <cstdint>
#include <span>

struct DetectionRow {
    uint16_t id;
    uint32_t firstCanId;
    uint32_t secondCanId;  // 0: none
    uint16_t third;        // 0: none
    uint8_t subAddress;
};

inline constexpr uint32_t kDetectProbeIds[] = {0x42000, 0x42010, 0x42100, 0x42900, 0x42220,
                                               0x42A00, 0x42E00, 0x42B00, 0x43000};
inline constexpr uint32_t kDetectRangeLow = 0x42000;
inline constexpr uint32_t kDetectRangeHigh = 0x5AFFF;
// The bus kinds probed, one detector each, in this order.
inline constexpr uint8_t kDetectBusKinds[] = {1, 2, 4};
// The list entry auto-detection removes after recording.
inline constexpr uint16_t kDetectRemovedId = 150;

std::span<const DetectionRow> DetectionTable();
