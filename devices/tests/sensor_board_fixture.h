#pragma once
// Sensors on the board's sensor network on a stepped kernel: the CAN layer with its buses open,
// simulated sensors on the network, a store with the sensor tables' starting objects. Sensors
// are made with their class's create function on the runner thread and polled there, every 500
// ticks as the peripheral task polls a divider of 10.

#include <functional>
#include <memory>
#include <vector>

#include "devices/light_sensor.h"
#include "devices/peripheral_tables.h"
#include "devices/temperature_sensor.h"
#include "devices/tests/sensor_store.h"
#include "peripherals/tests/can_board_fixture.h"
#include "platform/sim/light_sensor_model.h"
#include "platform/sim/temperature_sensor_model.h"

namespace testing_support {

class SensorBoardTest : public CanBoardTest {
protected:
    static constexpr ULONG kSensorPeriod = 500;

    SensorBoardTest() {
        OpenBuses();
        Network().Attach(&listener_);
    }
    ~SensorBoardTest() override { sensors_.clear(); }

    template <typename Sensor>
    Sensor* Make(uint16_t id, const char* descriptor, uint16_t slot = 0) {
        CPeripheral* made = nullptr;
        RunInThread([&] {
            made = Sensor::Create({slot, id, Sensor::kClassCode, descriptor}, tables_);
        });
        if (made != nullptr) {
            sensors_.emplace_back(made);
        }
        return static_cast<Sensor*>(made);
    }
    void Destroy(CPeripheral* sensor) {
        RunInThread([&] {
            std::erase_if(sensors_, [sensor](const std::unique_ptr<CPeripheral>& p) {
                return p.get() == sensor;
            });
        });
    }

    // One sensor period: the ticks, then the sensor's poll on the runner thread.
    void Pass(CPeripheral* sensor) {
        Advance(kSensorPeriod);
        RunInThread([sensor] { sensor->Poll(); });
    }
    void Passes(CPeripheral* sensor, int n) {
        for (int i = 0; i < n; ++i) {
            Pass(sensor);
        }
    }

    template <typename Model>
    Model& AddModel(uint32_t id) {
        auto model = std::make_unique<Model>(id);
        Network().Attach(model.get());
        Model& m = *model;
        models_.push_back(std::move(model));
        return m;
    }

    // Requests of a code (0x00 data, 0x02 identification) to id heard on the network.
    int Requests(uint32_t id, uint8_t code) const {
        int n = 0;
        for (const sim::CanFrame& f : listener_.Heard()) {
            n += f.id == id && f.Length() > 0 && f.data[0] == code ? 1 : 0;
        }
        return n;
    }

    SensorStore s_;
    CDataBase& store_ = s_.store;
    CPeripheralTables tables_{store_, &RecordLocationTrap};
    sim::CanTestNode listener_;  // hears every frame
    std::vector<std::unique_ptr<sim::CanTestNode>> models_;
    std::vector<std::unique_ptr<CPeripheral>> sensors_;
};

}  // namespace testing_support
