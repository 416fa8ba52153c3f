#pragma once
// DC I/O boards and the peripherals on their points, on a stepped kernel: the CAN layer with
// its buses open, simulated boards on the sensor network, the status tables and a power supply
// table over a store. Boards and I/O peripherals are made with their create functions on the
// runner thread; the registry they find each other in is the fixture's. A board round is the
// ticks of its divider (100) and its poll; owners are polled as the tests say.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/dcio_board.h"
#include "devices/io_based_peripheral.h"
#include "devices/power_supply_table.h"
#include "devices/tests/sensor_board_fixture.h"
#include "peripherals/peripheral_catalog.h"
#include "platform/sim/dcio_board_model.h"

namespace testing_support {

class DcioBoardTest : public SensorBoardTest {
protected:
    static constexpr ULONG kBoardPeriod = 100;

    DcioBoardTest() {
        Live().clear();
        dcio_bridge::SetFinder(&FindLive);
        DCIO::ResetSharedSyncCounter();
        RunInThread([this] { power_.Init(); });
    }
    ~DcioBoardTest() override { dcio_bridge::SetFinder(nullptr); }
    // The peripherals go on the runner thread, owners before their boards, while the kernel
    // still runs.
    void TearDown() override {
        RunInThread([this] {
            for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
                Live().erase((*it)->peripheralId);
                it->reset();
            }
        });
        made_.clear();
        SensorBoardTest::TearDown();
    }

    static std::map<uint16_t, CPeripheral*>& Live() {
        static std::map<uint16_t, CPeripheral*> live;
        return live;
    }
    static CPeripheral* FindLive(uint16_t id) {
        auto it = Live().find(id);
        return it != Live().end() ? it->second : nullptr;
    }

    // A simulated board at the CAN id with its settings ("version=5", ...).
    sim::DcioBoardModel& BoardModel(uint32_t canId, std::vector<std::string> settings = {}) {
        auto& model = AddModel<sim::DcioBoardModel>(canId);
        for (const std::string& s : settings) {
            const size_t eq = s.find('=');
            std::string error;
            EXPECT_TRUE(model.Set(s.substr(0, eq), s.substr(eq + 1), &error)) << error;
        }
        return model;
    }
    CPeripheral* Make(uint16_t id, const char* descriptor, uint16_t slot = 0) {
        CPeripheral* made = nullptr;
        RunInThread([&] {
            const pl_list_entry entry{slot, id, PeripheralCatalog::ClassOf(id), descriptor};
            switch (entry.classCode) {
                case DCIO::kClassCode:
                    made = DCIO::Create(entry);
                    break;
                case DCIO::kMiniClassCode:
                    made = DCIO::CreateMini(entry);
                    break;
                default:
                    made =
                        CIO_BasedPeripheral::Create(entry, {tables_, power_, &RecordLocationTrap});
                    break;
            }
        });
        if (made != nullptr) {
            made_.emplace_back(made);
            Live()[id] = made;
        }
        return made;
    }
    DCIO* Board(uint16_t id, const char* descriptor) {
        return static_cast<DCIO*>(Make(id, descriptor));
    }
    CIO_BasedPeripheral* Io(uint16_t id, const char* descriptor, uint16_t slot = 1) {
        return static_cast<CIO_BasedPeripheral*>(Make(id, descriptor, slot));
    }
    void Remove(CPeripheral* p) {
        RunInThread([&] {
            Live().erase(p->peripheralId);
            std::erase_if(made_,
                          [p](const std::unique_ptr<CPeripheral>& m) { return m.get() == p; });
        });
    }

    // The board's divider of ticks, then its poll (replies first, then its frame).
    void Round(DCIO* board, int n = 1) {
        for (int i = 0; i < n; ++i) {
            Advance(kBoardPeriod);
            RunInThread([board] { board->Poll(); });
        }
    }
    void Poll(CPeripheral* p, int n = 1) {
        for (int i = 0; i < n; ++i) {
            RunInThread([p] { p->Poll(); });
        }
    }
    // The requests the controller sent to a CAN id, their data.
    std::vector<std::vector<uint8_t>> Sent(uint32_t canId) const {
        std::vector<std::vector<uint8_t>> frames;
        for (const sim::CanFrame& f : listener_.Heard()) {
            if (f.id == canId) {
                frames.emplace_back(f.data, f.data + f.Length());
            }
        }
        return frames;
    }

    CPowerSupplyTable power_{store_, &RecordPowerTrap};
    std::vector<std::unique_ptr<CPeripheral>> made_;

private:
    static int RecordPowerTrap(uint32_t specific, const trap_varbind* extra, uint32_t count) {
        RecordSpecific(specific);
        if (count > 0 && extra[0].value_length == 4) {
            SentTraps().push_back(*static_cast<const uint32_t*>(extra[0].value));
        }
        return 1;
    }
};

}  // namespace testing_support
