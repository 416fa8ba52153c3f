// Replies of any kind, length or content to a temperature and a light sensor, polls, their
// timers, shut-off temperatures and gains in any order, sensors destroyed and made again: the
// tables stay within their rows and bits, nothing is read or written out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "devices/light_sensor.h"
#include "devices/peripheral_tables.h"
#include "devices/temperature_sensor.h"
#include "peripherals/can_layer.h"

namespace {

// Builds a fresh table store per input, 512 KiB, with every aux row free: digital rows get port
// type 3, the rest type 2, and each is described "UNUSED". The members are declared in this order
// so that tables is built on a constructed store, and the sensors are destroyed before the tables
// and the store, which are destroyed in reverse order.
struct Board {
    Board() : store(512 * 1024), tables(store) {
        for (uint32_t r = 0; r < CPeripheralTables::kAuxRows; ++r) {
            store.Set(dbo::auxIOPortTypeCode, r < CPeripheralTables::kDigitalRows ? 3 : 2, 0, r);
            store.SetText(dbo::auxIOPortDescription, "UNUSED", 6, 0, r);
        }
    }
    // Both places in this file that call this have no sensor alive at the time. The first is a
    // fresh board; the other resets both sensors first. Either pointer stays null when Create
    // refuses its entry.
    void Make() {
        temperature.reset(CTemperature::Create({0, 13, 38, "42105,2"}, tables));
        light.reset(CLight::Create({1, 2, 27, "42005,2"}, tables));
    }
    CDataBase store;
    CPeripheralTables tables;
    std::unique_ptr<CPeripheral> temperature;
    std::unique_ptr<CPeripheral> light;
};

// Queues one reply frame on the sensor's own receive queue, addressed to its reply identifier.
// Byte 0 gives the length code and bytes 1..8 give the data. With the fuzzer's take of 10, data[9]
// is consumed but never copied. A null sensor fails the dynamic_cast, and then nothing is queued.
void Deliver(CPeripheral* sensor, const uint8_t* data, size_t size) {
    auto* device = dynamic_cast<can_device*>(sensor);
    if (device == nullptr || size == 0) {
        return;
    }
    can_packet frame;
    frame.identifier = device->ownId + can_device::kReplyOffset;
    frame.length = uint8_t(data[0] & 0x0F);  // a length of 9-15 too, as a driver might pass it
    // For a size of 3, frame.data[0..1] come from data[1..2] and the rest of the frame's data is
    // not written.
    for (size_t i = 0; i < 8 && i + 1 < size; ++i) {
        frame.data[i] = data[i + 1];
    }
    can_packet copy;
    copy.Copy(frame);
    device->queue.Push(copy);
}

}  // namespace

// CanLayerPowerUp runs once per process, on the first input. Everything else, the store included,
// is rebuilt per input, so no table state carries from one input to the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        CanLayerPowerUp();
        return true;
    }();
    (void)once;
    Board board;
    board.Make();
    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++];
        const size_t left = size - at;
        // A reply consumes up to ten bytes: the length byte, eight data octets and one spare.
        // Fewer are taken when fewer remain.
        const size_t take = left < 10 ? left : 10;
        // Bit 0 picks the sensor and the remaining bits pick the action. For example, op 0x05
        // picks the light sensor and action (5 >> 1) % 6 = 2, a timer event.
        CPeripheral* sensor = (op & 1) == 0 ? board.temperature.get() : board.light.get();
        switch ((op >> 1) % 6) {
            case 0:
                Deliver(sensor, data + at, take);
                at += take;
                break;
            case 1:
                if (sensor != nullptr) {
                    sensor->Poll();
                }
                break;
            case 2:
                if (sensor != nullptr && left > 0) {
                    // Only timer indices 0 to 3 are delivered.
                    sensor->OnTimerEvent(data[at++] % 4);
                }
                break;
            case 3:
                if (left > 0) {
                    // The shut-off temperature is stored without validation, so out-of-range
                    // values reach the sensor. ResetLimits then makes the temperature sensor take
                    // up the new value.
                    board.store.Set(dbo::brenShutOffTemp, data[at++], kDbSkipValidation);
                    if (auto* t = dynamic_cast<CTemperature*>(board.temperature.get())) {
                        t->ResetLimits();
                    }
                }
                break;
            case 4:
                if (left > 0) {
                    // The gain goes through the store's normal validation (flag 0), unlike the
                    // shut-off temperature.
                    board.store.Set(dbo::brenLightSensorScale, data[at++], 0);
                }
                break;
            default:
                board.temperature.reset();
                board.light.reset();
                board.Make();
                break;
        }
        // After each step, neither sensor count may pass 6, even across repeated
        // destroy-and-rebuild cycles.
        if (board.store.Get(sensor_objects::kTemperatureSensorCount) > 6 ||
            board.store.Get(sensor_objects::kLightSensorCount) > 6) {
            std::abort();
        }
    }
    board.temperature.reset();
    board.light.reset();
    // With both sensors destroyed, each row they registered must have been handed back, so both
    // counts must return to 0.
    if (board.store.Get(sensor_objects::kTemperatureSensorCount) != 0 ||
        board.store.Get(sensor_objects::kLightSensorCount) != 0) {
        std::abort();  // every row handed back
    }
    return 0;
}
