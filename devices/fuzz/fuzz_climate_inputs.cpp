// What reaches the climate step, the heaters, fans and beacons from outside: a beacon's
// descriptor text of any content, heaters and fans on any points, the objects a central system
// or the panel writes (humidity, timed requests, test pattern, housing temperatures, fan test,
// climate rows' kinds and test activations, heater request, feature bits, module type), the
// forced requests, state codes and durations of any value, globalTime jumping anywhere, and
// board replies of any content: nothing is read or written out of bounds and the step keeps
// its counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "devices/beacon_io.h"
#include "devices/climate_control.h"
#include "devices/dcio_board.h"
#include "devices/fan_io.h"
#include "devices/heater_io.h"
#include "devices/peripheral_tables.h"
#include "peripherals/can_layer.h"
#include "runtime/post_office.h"

namespace {

std::map<uint16_t, CPeripheral*> g_Live;

CPeripheral* Find(uint16_t id) {
    auto it = g_Live.find(id);
    return it != g_Live.end() ? it->second : nullptr;
}

// The objects an outside writer can set, one octet each (rows by the next input octet).
const DbObject* const kObjects[] = {
    &dbo::brenSensorPercent,
    &dbo::nvdotManualRun1,
    &dbo::nvdotManualRun2,
    &dbo::displayTestMode,
    &dbo::tempMinSignHousing,
    &dbo::tempMaxSignHousing,
    &dbo::fanTestActivation,
    &dbo::dmsClimateCtrlType,
    &dbo::dmsClimateCtrlTestActivation,
    &dbo::dmsClimateCtrlErrorStatus,
    &dbo::climateHeaterRequest,
    &dbo::brenSpecialFeatureSet,
    &dbo::brenModuleID,
    &dbo::powerSource,
};

constexpr uint16_t kClimateIds[] = {508, 510, 514, 518, 522, 526, 530, 534, 538, 542, 546, 600};

struct Rig {
    Rig()
        : store(512 * 1024),
          tables(store),
          task(office, StoreObjects(store)),
          climate(store, task) {
        store.SetTimeRegisters(&clock);
        board.reset(DCIO::Create({0, 50, 8, "42200,F0,FF,F0,FF,1"}));
        g_Live.clear();
        g_Live[50] = board.get();
    }
    ~Rig() {
        for (auto& p : devices) {
            p.reset();
        }
        board.reset();
        g_Live.clear();
    }
    void Toggle(size_t n, uint32_t points, bool outputs, const std::string& descriptor) {
        auto& slot = devices[n];
        const uint16_t id = n < std::size(kClimateIds) ? kClimateIds[n] : uint16_t(700 + n % 2);
        if (slot) {
            g_Live.erase(id);
            slot.reset();
            return;
        }
        const CClimateIO::Services services{tables, &task.outputWord};
        if (n >= std::size(kClimateIds)) {
            slot.reset(CBeaconIO::Create({1, id, 20, descriptor.c_str()}, tables));
        } else if (id >= 534 && id <= 546) {
            slot.reset(CHeaterIO::Create(id, 50, points, outputs, services));
        } else {
            slot.reset(CFanIO::Create(id, 50, points, outputs, services));
        }
        if (slot) {
            g_Live[id] = slot.get();
        }
    }

    CDataBase store;
    MemoryTimeRegisters clock;
    CPeripheralTables tables;
    PostOffice office;
    CPeripheralTask task;
    CClimateControl climate;
    std::unique_ptr<CPeripheral> board;
    std::unique_ptr<CPeripheral> devices[std::size(kClimateIds) + 2];
};

uint32_t Word(const uint8_t* data, size_t size, size_t* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4 && *at < size; ++i) {
        value = value << 8 | data[(*at)++];
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        CanLayerPowerUp();
        dcio_bridge::SetFinder(&Find);
        return true;
    }();
    (void)once;
    Rig rig;
    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++];
        switch (op % 10) {
            case 0: {  // an object of any value
                const DbObject& object = *kObjects[(op / 10) % std::size(kObjects)];
                const uint32_t row = at < size ? data[at++] % (object.rows + 1u) : 0;
                rig.store.Set(object.At(row), Word(data, size, &at), kDbSkipValidation);
                break;
            }
            case 1: {  // a forced request, state code and duration of any value
                const unsigned k = (op / 10) % 8;  // 5..7: past the outputs, nothing
                const uint32_t value = Word(data, size, &at);
                if (k < CPeripheralTask::kClimateOutputs) {
                    rig.task.outputRequests[k] = uint8_t(value);
                    rig.task.outputStates[k] = uint8_t(value >> 8);
                    rig.task.forcedDurations[k] = value;
                }
                break;
            }
            case 2:
                rig.store.SetRegisterTime(dbo::globalTime, Word(data, size, &at), 0);
                break;
            case 3:
                rig.climate.Step(op >= 250 ? 1 : 0);
                break;
            case 4:
                rig.climate.CheckOptionalPeripherals();
                break;
            case 5: {  // a heater, fan or beacon comes or goes; a beacon's descriptor text
                const size_t n = (op / 10) % std::size(rig.devices);
                const uint32_t points = Word(data, size, &at);
                std::string descriptor;
                while (at < size && data[at] != 0 && descriptor.size() < 48) {
                    descriptor.push_back(char(data[at++]));
                }
                at += at < size ? 1 : 0;
                rig.Toggle(n, points, (op & 1) != 0, descriptor);
                break;
            }
            case 6: {  // a board reply of any content
                can_packet reply;
                reply.identifier = 0x42280;
                reply.length = at < size ? uint8_t(data[at++] & 0x0F) : 0;
                for (size_t i = 0; i < 8 && at < size; ++i) {
                    reply.data[i] = data[at++];
                }
                can_packet copy;
                copy.Copy(reply);
                static_cast<DCIO*>(rig.board.get())->queue.Push(copy);
                break;
            }
            case 7:
                rig.board->Poll();
                break;
            default:
                for (auto& p : rig.devices) {
                    if (p) {
                        p->Poll();
                    }
                }
                break;
        }
        const uint8_t heater = rig.task.heaterRequestState;
        if (rig.task.climatePassCounter > CClimateControl::kWarmUpCalls ||
            heater < CClimateControl::kHeaterStart || heater > CClimateControl::kHeaterForced ||
            (rig.task.outputWord & 0xFFFF) != 0) {
            std::abort();
        }
    }
    return 0;
}
