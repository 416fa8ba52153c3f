/*
 * A counter picks each link's bit, and reset sets it back to zero.
 */
#include "comm/links/comm_led.h"

#include "runtime/debug_print.h"

namespace {
uint32_t g_registered = 0;
}  // namespace

uint32_t CommLED_RegisterAgent() {
    // The counter stops at 32 because shifting a uint32_t by 32 or more is undefined.
    if (g_registered >= 32) {
        DebugPrint("CommLED_RegisterAgent: error\n");
        return 0;
    }
    return uint32_t(1) << g_registered++;
}

void CommLED_Indicate(uint32_t, int) {}

void CommLedReset() {
    g_registered = 0;
}
