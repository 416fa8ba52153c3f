#pragma once
// The peripheral catalogue: which class a peripheral id belongs to, the names of the ids (the
// names of every peripheral family, also of ids no class of this system creates), and the
// order of the factory rows.

#include <cstdint>

#include "peripherals/pl_factory.h"

// Class codes.
namespace peripheral_class {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kAll = 1;  // iterations: every class
inline constexpr uint8_t kClock = 4;
inline constexpr uint8_t kDcIoBoard = 8;
inline constexpr uint8_t kConfigFile = 14;
inline constexpr uint8_t kDirectoryFile = 15;
inline constexpr uint8_t kMonrcFile = 16;
inline constexpr uint8_t kFileManager = 17;
inline constexpr uint8_t kScriptFile = 18;
inline constexpr uint8_t kBeacon = 20;
inline constexpr uint8_t kIoBased = 24;
inline constexpr uint8_t kPanelManager = 26;
inline constexpr uint8_t kLightSensor = 27;
inline constexpr uint8_t kMiniDcIoBoard = 29;
inline constexpr uint8_t kTemperatureSensor = 38;
}  // namespace peripheral_class

class PeripheralCatalog {
public:
    // The factory rows in the order they are registered.
    static constexpr uint8_t kFactoryOrder[] = {peripheral_class::kClock,
                                                peripheral_class::kConfigFile,
                                                peripheral_class::kDirectoryFile,
                                                peripheral_class::kMonrcFile,
                                                peripheral_class::kScriptFile,
                                                peripheral_class::kFileManager,
                                                peripheral_class::kPanelManager,
                                                peripheral_class::kLightSensor,
                                                peripheral_class::kTemperatureSensor,
                                                peripheral_class::kDcIoBoard,
                                                peripheral_class::kMiniDcIoBoard,
                                                peripheral_class::kBeacon,
                                                peripheral_class::kIoBased};

    // The class of the id; 0 for an id no class creates.
    static uint8_t ClassOf(uint16_t id);
    // The name of the id; "UNKNOWN" for an id of class 0.
    static const char* NameOf(uint16_t id);
    // The name of the id in its family, also for an id of class 0; null for an id no family
    // names.
    static const char* FamilyNameOf(uint16_t id);
    // The id of a name of any family (also of ids of class 0); 0 for null or an unknown name.
    static uint16_t IdOf(const char* name);
    // Adds to the factory, in kFactoryOrder, a row for each class the table offers a create
    // function for; rows of other class codes are left out. Returns the rows added.
    static int RegisterFactoryRows(pl_factory& factory, const PeripheralClassTable& classes);
};

// The catalogue's answers under the names the console and the panel use.
const char* PeripheralTypeName(uint16_t id);
uint8_t PeripheralClassOf(uint16_t id);
uint16_t PeripheralIdOf(const char* name);
