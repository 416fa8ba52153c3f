// Random bytes from the panel through the manager's decoder, with the board's hooks, into the
// control-panel CAN driver and onto the devices of its bus (a sensor, a detector): escapes,
// cut and over-long frames never overrun a frame's eight data bytes, a device's queue or the
// detector's store, and what is counted adds up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "panel/lcd_manager.h"
#include "panel/panel_services.h"
#include "peripherals/can_detect.h"
#include "peripherals/can_layer.h"
#include "runtime/debug_print.h"

namespace {

class Device : public can_device {
public:
    Device() {
        deviceName = "sensor";
        busName = kControlPanelBusName;
        rangeLow = 0;
        rangeHigh = 0x1FFFFFFF;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DebugSetSink([](const char*) {});
    CanLayerPowerUp();
    g_ControlPanelBus.name = kControlPanelBusName;
    g_ControlPanelBus.driver = &g_CanCpDriver;
    g_ControlPanelBus.open = 1;
    g_CanCpDriver.RegisterListener(&g_ControlPanelBus);
    g_CanCore.RegisterBus(&g_ControlPanelBus);
    Device sensor;
    g_CanCore.RegisterDevice(&sensor);
    // A detector listening as during a detection (registered without sending its probes).
    can_detect detector(&g_CanCore);
    detector.busName = kControlPanelBusName;
    detector.busKind = 4;
    detector.rangeLow = 0x42000;
    detector.rangeHigh = 0x5AFFF;
    g_CanCore.RegisterDevice(&detector);

    PanelManagerHooks hooks = BoardPanelHooks();
    hooks.restart = [] {};
    CLCD_Manager manager(CLCD_Manager::kFirstId, hooks, {});
    uint32_t popped = 0;
    for (size_t i = 0; i < size; ++i) {
        manager.HandlePanelMessage(data[i], CLCD_Manager::kPanel);
        if (sensor.queue.Count() > can_device::kQueueCapacity ||
            detector.ResultCount() > can_detect::kMaxResults) {
            std::abort();
        }
        can_packet packet;
        while (sensor.queue.Pop(&packet)) {
            ++popped;
            if (packet.length > 8 || packet.subAddress != 0) {
                std::abort();
            }
        }
    }
    if (popped + sensor.queueOverflows > g_CanCpDriver.framesReceived) {
        std::abort();
    }
    g_CanCore.UnregisterDevice(&detector);
    g_CanCore.UnregisterDevice(&sensor);
    CanLayerPowerUp();
    DebugSetSink(nullptr);
    return 0;
}
