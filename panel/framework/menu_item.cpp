/*
 * Holds the store and sign that every screen shares, falling back to the controller's own, plus
 * the base behaviour for entering, leaving and availability.
 */
#include "panel/framework/menu_item.h"

#include "panel/framework/database_panel_store.h"
#include "panel/framework/display_panel_sign.h"
#include "panel/framework/panel_host.h"

namespace {

PanelStore* g_store = nullptr;
PanelSign* g_sign = nullptr;

}  // namespace

PanelStore& CMenuItem::Store() {
    // Until a store is handed over, or after UseStore(nullptr), the controller's store is used.
    return g_store != nullptr ? *g_store : ControllerPanelStore();
}

PanelSign& CMenuItem::Sign() {
    return g_sign != nullptr ? *g_sign : ControllerPanelSign();
}

void CMenuItem::UseStore(PanelStore* store) {
    g_store = store;
}

void CMenuItem::UseSign(PanelSign* sign) {
    g_sign = sign;
}

void CMenuItem::OnEnter(PanelHost* manager) {
    if (manager != nullptr) {
        manager->refreshPeriod = refreshPeriod;
        manager->keypadRight = 0;
    }
}

void CMenuItem::OnLeave(PanelHost* manager, int /*enteringId*/) {
    if (manager != nullptr) {
        manager->refreshPeriod = 0;
    }
}

bool CMenuItem::IsAvailable(PanelHost* manager) {
    // Every required bit must be among the user's rights; a screen requiring 0 is available
    // whenever a manager is given.
    return manager != nullptr && (requiredRights & manager->Rights()) == requiredRights;
}
