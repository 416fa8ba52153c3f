/*
 * Builds the hooks the file transfer calls on the board; each hook looks up the task or device it
 * needs at call time. Hooks that reach the communication task, the panel LCD or the watchdog do
 * nothing when that object is absent. They can therefore run before those objects exist or after
 * they end.
 */
#include "app/file_transfer_wiring.h"

#include "comm/comm_task.h"
#include "database/files/file_services.h"
#include "panel/link/lcd.h"
#include "panel/panel_services.h"
#include "peripherals/peripheral_task.h"
#include "runtime/post_office.h"
#include "system/watchdog_task.h"

namespace {

constexpr uint16_t kPanelManager = 70;

// Runs fn only while a communication task is running; otherwise the call is dropped.
void WithTask(void (*fn)(comm_task&)) {
    if (comm_task* task = RunningCommTask()) {
        fn(*task);
    }
}

}  // namespace

FileTransferHooks BoardFileTransferHooks() {
    FileTransferHooks h;
    h.lockFiles = [] { WithTask([](comm_task& t) { t.LockFileOperation(); }); };
    h.unlockFiles = [] { WithTask([](comm_task& t) { t.UnlockFileOperation(); }); };
    // Written out rather than through WithTask, whose plain function pointer cannot carry `on`.
    h.transferActive = [](bool on) {
        if (comm_task* task = RunningCommTask()) {
            task->SetTransferInProgress(on);
        }
    };
    h.stepped = [] { WithTask([](comm_task& t) { t.FileTransferStepped(); }); };
    h.post = [](uint32_t letter) { g_PostOffice.PostLetter(letter); };
    // The panel's busy display, while the panel manager exists.
    h.panelPresent = [] {
        // Presence means the peripheral task finds a peripheral with id kPanelManager; panelBusy
        // checks PanelDevice separately.
        return CPeripheralTask::FindPeripheral(PeripheralTask(), kPanelManager) != nullptr;
    };
    h.panelBusy = [](bool busy) {
        if (CLCD* lcd = PanelDevice()) {
            busy ? lcd->BeginBusy() : lcd->EndBusy();
        }
    };
    h.watchdog = [](bool on) {
        if (CWatchdogTask* watchdog = WatchdogTask()) {
            on ? watchdog->EnableWatchdogTimer() : watchdog->DisableWatchdogTimer();
        }
    };
    h.takeBuffer = [](uint32_t size) { return file_services::TakeBlock(size); };
    h.giveBuffer = [](void* block) { file_services::GiveBlock(block); };
    return h;
}
