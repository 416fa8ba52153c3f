/*
 * Registers the status-info screen with the class factory and fills its rows. The constructor adds
 * one entry per label, each with its index as value. DrawEntryExtra prints the live value for that
 * index at the given row and justification. The values are read from the store, the peripheral
 * task, g_InterruptCount and the host on every draw.
 */
#include "panel/screens/diagnostics/status_info.h"

#include <ctime>

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "peripherals/peripheral_task.h"
#include "runtime/interrupts.h"
#include "store/object_ids.h"

namespace {

// The factory callback ignores its arguments and builds a new screen on each call.
const MenuClassDescriptor kStatusInfoClass{
    CLCD_StatusInfo::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_StatusInfo; }};
[[maybe_unused]] const uint32_t kStatusInfoRegistered = class_factory::Register(&kStatusInfoClass);

// The labels are English in both languages.
constexpr const char* kLabels[CLCD_StatusInfo::kRows] = {
    "WATCHDOG COUNT",       "UPTIME", "MODEM SIGNAL STRENGTH", "ETHERNET JOB COUNT",
    "FLASH DATABASE USAGE",
};

}  // namespace

CLCD_StatusInfo::CLCD_StatusInfo() : CLCD_SimpleMenuBase(kMenuId) {
    englishTitle = "STATUS INFO";
    // The French title is empty; the labels are the same in both languages.
    frenchTitle = "";
    navigateOnSelect = 0;
    refreshPeriod = 4;
    for (uint32_t i = 0; i < kRows; ++i) {
        entries_[i].value = i;
        entries_[i].english = kLabels[i];
        entries_[i].french = kLabels[i];
        AddEntry(&entries_[i]);
    }
}

void CLCD_StatusInfo::DrawEntryExtra(PanelHost* manager, CLCD* device, uint32_t index, int row,
                                     int justification) {
    // The index picks the value; indexes past 4 print nothing.
    switch (index) {
        case 0:
            device->PrintLine(row, justification, "%d",
                              int(CMenuItem::Store().Get(dbo::watchdogFailureCount)));
            break;
        case 1: {
            // Zeroed first, so without a peripheral task the uptime prints as "  0 DAYS 00:00.00".
            std::tm uptime{};
            if (CPeripheralTask* task = PeripheralTask()) {
                task->GetUptime(&uptime);
            }
            // tm_yday serves as the day count: 3 days, 4 h, 5 min and 6 s print as "  3 DAYS
            // 04:05.06".
            device->PrintLine(row, justification, "%3d %s %02d:%02d.%02d", uptime.tm_yday,
                              manager->French() ? "JOURS" : "DAYS", uptime.tm_hour, uptime.tm_min,
                              uptime.tm_sec);
            break;
        }
        case 2:
            // The stored value is read as a signed 16-bit number, so a stored 0xFFB5 prints as
            // -75dB.
            device->PrintLine(row, justification, "%ddB",
                              int(int16_t(CMenuItem::Store().Get(dbo::modemSignalLevel))));
            break;
        case 3:
            device->PrintLine(row, justification, "%d", int(g_InterruptCount));
            break;
        case 4: {
            device->PrintLine(row, justification, "%d%%", manager->FlashUsagePercent());
            break;
        }
        default:
            break;
    }
}
