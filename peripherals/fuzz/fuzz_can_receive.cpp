// Arbitrary receive images, error flags and status through the controller's interrupt into the
// core: a chip whose registers come from the input (both identifier widths, remote frames, DLC
// 0-15, overflow and transmit flags) answers the driver's SPI instructions. Every frame must reach
// the device queues with at most 8 data bytes, the queues stay bounded, and the interrupt ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "peripherals/can_device.h"
#include "peripherals/can_layer.h"
#include "platform/sim/spi_port.h"
#include "runtime/epld_ready.h"

namespace {

// An MCP2510 whose register file the input fills, round by round.
class InputChip : public sim::SpiDevice {
public:
    uint8_t regs[128] = {};

    void Select() override { state_ = 0; }
    void Deselect() override { state_ = -1; }
    uint8_t Exchange(uint8_t mosi) override {
        switch (state_) {
            case 0:
                instruction_ = mosi;
                state_ = mosi == 0xA0 ? 10 : 1;
                return 0xFF;
            case 1:
                address_ = mosi & 0x7F;
                state_ = 2;
                return 0xFF;
            case 2:
                if (instruction_ == 0x03) {
                    return regs[address_++ & 0x7F];
                }
                if (instruction_ == 0x02) {
                    regs[address_++ & 0x7F] = mosi;
                    return 0xFF;
                }
                mask_ = mosi;  // bit modify
                state_ = 3;
                return 0xFF;
            case 3:
                regs[address_] = uint8_t((regs[address_] & ~mask_) | (mosi & mask_));
                state_ = -1;
                return 0xFF;
            case 10: {
                const uint8_t f = regs[0x2C];
                return uint8_t((f & 0x03) | (f & 0x04 ? 0x08 : 0) | (f & 0x08 ? 0x20 : 0) |
                               (f & 0x10 ? 0x80 : 0) | (regs[0x30] & 0x08 ? 0x04 : 0));
            }
            default:
                return 0xFF;
        }
    }

private:
    int state_ = -1;
    uint8_t instruction_ = 0;
    uint8_t address_ = 0;
    uint8_t mask_ = 0;
};

class Device : public can_device {
public:
    Device(const char* name, const char* bus) {
        deviceName = name;
        busName = bus;
        rangeLow = 0;
        rangeHigh = 0x1FFFFFFF;
    }
};

void OpenWithoutKernel(can_bus& bus, const char* name) {
    bus.name = name;
    bus.driver = &g_CanQ2Driver;
    bus.open = 1;
    g_CanQ2Driver.RegisterListener(&bus);
    g_CanCore.RegisterBus(&bus);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CanLayerPowerUp();
    sim::SpiPort port;
    InputChip chip;
    port.Attach(nullptr);
    port.Connect(0, &chip);
    g_EpldReady = 1;
    OpenWithoutKernel(g_SensorBus, kSensorBusName);
    OpenWithoutKernel(g_ControllerBus, kControllerBusName);
    Device sensor("sensor", kSensorBusName);
    Device controller("controller", kControllerBusName);
    g_CanCore.RegisterDevice(&sensor);
    g_CanCore.RegisterDevice(&controller);

    // Each round: EFLG, CANINTF, then the two receive buffers' 13 registers.
    constexpr size_t kRound = 2 + 13 + 13;
    for (size_t at = 0; at + kRound <= size; at += kRound) {
        chip.regs[0x2D] = data[at];
        chip.regs[0x2C] = data[at + 1];
        std::memcpy(&chip.regs[0x61], data + at + 2, 13);
        std::memcpy(&chip.regs[0x71], data + at + 15, 13);
        chip.regs[0x0E] = 0x80;  // a re-initialisation finds configuration mode
        g_CanQ2Driver.OnInterrupt();
        for (Device* device : {&sensor, &controller}) {
            if (device->queue.Count() > can_device::kQueueCapacity) {
                std::abort();
            }
            can_packet packet;
            while (device->queue.Pop(&packet)) {
                if (packet.length > 8) {
                    std::abort();
                }
            }
        }
    }
    g_CanCore.UnregisterDevice(&sensor);
    g_CanCore.UnregisterDevice(&controller);
    port.Connect(0, nullptr);
    port.Detach();
    g_EpldReady = 0;
    return 0;
}
