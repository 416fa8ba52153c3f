/*
 * Connects the panel manager to the rest of the board: it builds the hook set and the factory row
 * that creates managers. It finds the live manager through the peripheral task on every call, so
 * each accessor gives null while the task holds no manager under that id.
 */
#include "panel/panel_services.h"

#include "panel/link/status_icons.h"
#include "peripherals/can_layer.h"
#include "peripherals/peripheral_catalog.h"
#include "peripherals/peripheral_task.h"
#include "store/object_ids.h"

PanelManagerHooks BoardPanelHooks() {
    PanelManagerHooks hooks;
    hooks.language = [] { return CMenuItem::Store().Get(dbo::panelLanguage); };
    hooks.canFrame = [](uint32_t identifier, uint8_t length, const uint8_t* data) {
        // The second argument is passed as 0 for every frame coming from the panel.
        g_CanCpDriver.DispatchReceived(identifier, 0, length, data);
    };
    hooks.arrowMessage = [](CLCD_Manager& manager, int key) {
        return manager.RunArrowMessage(key);
    };
    hooks.editNewMessage = [](CLCD_Manager& manager) { manager.EditNewMessage(); };
    return hooks;
}

bool BoardPanelComm::Present() {
    return PanelManager() != nullptr;
}

void BoardPanelComm::SetIndicator(uint32_t indicator, uint32_t state) {
    SetPanelIndicator(int(indicator), int(state));
}

void BoardPanelComm::Busy(bool on) {
    if (CLCD* lcd = PanelDevice()) {
        on ? lcd->BeginBusy() : lcd->EndBusy();
    }
}

void BoardPanelComm::MarkActivity() {
    NotifyPanelActivity();
}

BoardPanelComm& PanelComm() {
    static BoardPanelComm comm;
    return comm;
}

PeripheralClassTable PanelClasses(PanelManagerHooks hooks) {
    // The hooks are copied into the lambda, so every manager built from this row gets the same
    // set.
    return {{peripheral_class::kPanelManager, [hooks](const pl_list_entry& entry) -> CPeripheral* {
                 return CLCD_Manager::Create(entry, hooks);
             }}};
}

CLCD_Manager* PanelManager() {
    // dynamic_cast gives null when the peripheral found under that id is not a CLCD_Manager.
    return dynamic_cast<CLCD_Manager*>(
        CPeripheralTask::FindPeripheral(PeripheralTask(), CLCD_Manager::kFirstId));
}

CCanCpPanel* TunnelPanel() {
    return PanelManager();
}

CLCD* PanelDevice() {
    CLCD_Manager* manager = PanelManager();
    return manager != nullptr ? &manager->Device() : nullptr;
}
