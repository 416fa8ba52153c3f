#pragma once
// An object store holding what the sensor tables start from: the aux io table's port types
// (rows 0-111 digital, 112-135 analog) and "UNUSED" descriptions, brenShutOffTemp 85, the light
// sensors' gains at 53 %, the peripheral list's aux io rows empty. Enterprise-specific traps
// sent meanwhile are recorded.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "devices/peripheral_tables.h"
#include "ntcip/send_trap.h"
#include "store/data_base.h"

namespace testing_support {

inline std::vector<uint32_t>& SentTraps() {
    static std::vector<uint32_t> traps;
    return traps;
}

// Called with each trap's specific number as it is sent, while a WatchTraps lives: a test looks
// at the state the trap announces.
inline std::function<void(uint32_t)>& TrapWatcher() {
    static std::function<void(uint32_t)> watcher;
    return watcher;
}
struct WatchTraps {
    explicit WatchTraps(std::function<void(uint32_t)> watcher) {
        TrapWatcher() = std::move(watcher);
    }
    ~WatchTraps() { TrapWatcher() = nullptr; }
    WatchTraps(const WatchTraps&) = delete;
    WatchTraps& operator=(const WatchTraps&) = delete;
};
inline void RecordSpecific(uint32_t specific) {
    if (TrapWatcher()) {
        TrapWatcher()(specific);
    }
    SentTraps().push_back(specific);
}

// Every trap: its specific number, and the value of any third variable after it.
inline int RecordTrap(uint32_t, uint32_t specific, uint32_t count, const trap_varbind* varbinds) {
    RecordSpecific(specific);
    if (count > 2 && varbinds[2].value_length == 4) {
        SentTraps().push_back(*static_cast<const uint32_t*>(varbinds[2].value));
    }
    return 1;
}

inline int RecordLocationTrap(uint32_t specific) {
    RecordSpecific(specific);
    return 1;
}

class SensorStore {
public:
    SensorStore() : store(512 * 1024) {
        for (uint32_t r = 0; r < CPeripheralTables::kAuxRows; ++r) {
            store.Set(dbo::auxIOPortTypeCode, r < CPeripheralTables::kDigitalRows ? 3 : 2, 0, r);
            store.SetText(dbo::auxIOPortDescription, "UNUSED", 6, 0, r);
            store.Set(dbo::auxIOPortDirection, 2, 0, r);
        }
        for (uint32_t r = 0; r < CPeripheralTables::kTemperatureRows; ++r) {
            store.Set(dbo::temperatureSensorHighWarning, 127, 0, r);
            store.Set(dbo::temperatureSensorHighCritical, 127, 0, r);
            store.Set(dbo::temperatureSensorLowWarning, 128, 0, r);
            store.Set(dbo::temperatureSensorLowCritical, 128, 0, r);
        }
        SetShutOff(85);
        for (uint32_t r = 0; r < 4; ++r) {
            store.Set(dbo::brenLightSensorScale, 53, 0, r);
        }
        SentTraps().clear();
        ntcip_set_send_trap(&RecordTrap);
    }
    ~SensorStore() { ntcip_set_send_trap(nullptr); }

    std::string Text(const DbObject& object, uint32_t row = 0) {
        uint32_t length = 0;
        const char* text = store.GetText(object, &length, row);
        return std::string(text, length);
    }
    // A bit map's octets.
    std::vector<uint8_t> Octets(const DbObject& object, uint32_t row = 0) {
        const std::string text = Text(object, row);
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    int Signed(const DbObject& object, uint32_t row = 0) {
        return static_cast<int8_t>(store.Get(object, row));
    }
    uint32_t ErrorBits() { return store.Get(dbo::shortErrorStatus); }
    // brenShutOffTemp, past the product's bounds (which take only 0 in this system).
    void SetShutOff(int degrees) {
        store.Set(dbo::brenShutOffTemp, uint8_t(degrees), kDbSkipValidation);
    }

    CDataBase store;
};

}  // namespace testing_support
