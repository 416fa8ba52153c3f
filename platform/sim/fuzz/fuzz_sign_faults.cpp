// Any bytes as a sign-faults file: every LED taken names a colour 0..2 and a position from 1,
// and laying them on a sign's module bus and taking them back leaves no fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/sim/module_bus.h"
#include "platform/sim/sign_faults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const sim::SignFaults faults = sim::ParseSignFaults(reinterpret_cast<const char*>(data), size);
    sim::ModuleBus bus;
    bus.Configure(sim::ModuleKind::k8x8, {3, 3});
    for (const sim::DeadLed& led : faults.dead) {
        if (led.colour > 2 || led.column == 0 || led.row == 0 || led.column > 0xFFFF ||
            led.row > 0xFFFF) {
            std::abort();
        }
        bus.SetDeadLed(led.column - 1, led.row - 1, led.colour, true);
    }
    for (const sim::DeadLed& led : faults.dead) {
        bus.SetDeadLed(led.column - 1, led.row - 1, led.colour, false);
    }
    for (unsigned line = 0; line < 2; ++line) {
        for (unsigned channel : {0u, 2u, 4u}) {
            bus.SelectChannel(line, 3, channel);
            for (unsigned w = 0; w < 12; ++w) {
                if (bus.ResultWord(w) != 0) {
                    std::abort();
                }
            }
        }
    }
    return 0;
}
