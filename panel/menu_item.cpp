/*
 * Default screen hooks: entering copies refreshPeriod to the manager and clears keypadRight;
 * leaving zeroes the period. A screen is available only when the manager holds every required
 * rights bit.
 */
#include "panel/menu_item.h"

#include "panel/lcd_manager.h"

void CMenuItem::OnEnter(CLCD_Manager* manager) {
    if (manager != nullptr) {
        manager->refreshPeriod = refreshPeriod;
        manager->keypadRight = 0;
    }
}

void CMenuItem::OnLeave(CLCD_Manager* manager, int /*enteringId*/) {
    if (manager != nullptr) {
        manager->refreshPeriod = 0;
    }
}

bool CMenuItem::IsAvailable(CLCD_Manager* manager) {
    return manager != nullptr && (requiredRights & manager->Rights()) == requiredRights;
}
