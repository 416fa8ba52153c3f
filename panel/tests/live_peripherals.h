#pragma once
// Live peripherals for the panel's configuration screens: a registry of stand-in peripherals
// (any class, id, state, bus and device facts) installed as the screens' source for the life of
// the object, with the list edits going to the object database.

#include <map>
#include <memory>
#include <utility>

#include "panel/screens/configuration/config_sources.h"
#include "peripherals/peripheral.h"
#include "peripherals/pl_mediator.h"
#include "store/global_database.h"

namespace panel_test {

class FakePeripheral : public CPeripheral {
public:
    FakePeripheral(uint8_t classCode, uint16_t id) : CPeripheral(classCode, id) {}
    void Poll() override {}
    const char* GetBusName() override { return busName; }
    uint32_t GetCanId() override { return canId; }

    const char* busName = "CAN Q2 Driver";
    uint32_t canId = 0;
    std::map<PanelConfigSources::PeripheralFact, int32_t> facts;
};

class LivePeripherals {
public:
    LivePeripherals() {
        PanelConfigSources& sources = ConfigSources();
        sources.mediator = [this] { return &mediator; };
        sources.listObjects = [] { return StoreObjects(g_DataBase); };
        sources.peripheralFact = [](CPeripheral& p, PanelConfigSources::PeripheralFact fact) {
            auto* fake = dynamic_cast<FakePeripheral*>(&p);
            if (fake == nullptr || fake->facts.count(fact) == 0) {
                return int32_t(0);
            }
            return fake->facts.at(fact);
        };
    }
    ~LivePeripherals() {
        PanelConfigSources& sources = ConfigSources();
        sources.mediator = nullptr;
        sources.listObjects = nullptr;
        sources.peripheralFact = nullptr;
    }
    LivePeripherals(const LivePeripherals&) = delete;
    LivePeripherals& operator=(const LivePeripherals&) = delete;

    // A live peripheral, valid and on a CAN bus unless changed.
    FakePeripheral& Add(uint8_t classCode, uint16_t id) {
        auto peripheral = std::make_unique<FakePeripheral>(classCode, id);
        FakePeripheral& added = *peripheral;
        added.state = CPeripheral::kValid;
        added.onCan = 1;
        mediator.Append(std::move(peripheral));
        return added;
    }

    pl_mediator mediator;
};

}  // namespace panel_test
