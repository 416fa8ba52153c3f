/*
 * Shows the sign on the panel LCD by setting the host's mirror part under the display mutex, and
 * on leaving restores the keypad right and status icon set changed on entry. Every key reloads an
 * idle countdown of two passes per unit of the panel timeout. Outside local control, Draw counts
 * it down and at zero injects a key so the screen closes. Left and Right pick which part of a sign
 * wider than 240 pixels is mirrored.
 */
#include "panel/screens/messages/current_display.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "runtime/os_wrappers.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kCurrentDisplayClass{
    CLCD_CurrentDisplay::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_CurrentDisplay; }};
[[maybe_unused]] const uint32_t kCurrentDisplayRegistered =
    class_factory::Register(&kCurrentDisplayClass);

constexpr uint32_t kPanelWidth = 240;

// The status icons that leave room for a sign of this width beside them.
uint8_t IconSetForWidth(uint32_t width) {
    // For example, width 200 gives set 1, width 240 gives set 3, and anything under 193 gives set
    // 0.
    if (width < 193) {
        return 0;
    }
    if (width <= 208) {
        return 1;
    }
    if (width <= 224) {
        return 2;
    }
    return 3;
}

}  // namespace

CLCD_CurrentDisplay::CLCD_CurrentDisplay() : CMenuItem(kMenuId) {
    englishTitle = "CURRENT DISPLAY";
    frenchTitle = "CURRENT DISPLAY";
}

void CLCD_CurrentDisplay::SetMirrorPart(PanelHost* manager, uint8_t part) {
    TX_MUTEX* mutex = manager->DisplayMutex();
    // If the mutex is missing or not obtained, the part is still written; only a mutex that was
    // actually taken is released.
    const bool locked = mutex != nullptr && os_mutex_get(mutex, TX_WAIT_FOREVER) == OS_SUCCESS;
    manager->signMirrorPart = part;
    if (locked) {
        os_mutex_put(mutex);
    }
}

void CLCD_CurrentDisplay::ReloadIdle() {
    const uint32_t passes = 2 * CMenuItem::Store().Get(dbo::fdotPanelTimeout);
    // Clamped to 16 bits: a timeout of 40000 gives 80000 passes, stored as 65535. A timeout of 0
    // leaves 0, and Draw then never counts down.
    idleCountdown_ = passes > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(passes);
}

void CLCD_CurrentDisplay::OnEnter(PanelHost* manager) {
    CMenuItem::OnEnter(manager);
    savedKeypadRight_ = manager->keypadRight;
    manager->keypadRight = 1;
    half_ = kLeftPart;
    ReloadIdle();
    // Saved whatever the sign height, so OnLeave puts back the same value when the set was left
    // alone.
    savedIconSet_ = manager->statusIconSet;
    if (CMenuItem::Store().Get(dbo::vmsSignHeightPixels) >= 49) {
        manager->statusIconSet = IconSetForWidth(CMenuItem::Store().Get(dbo::vmsSignWidthPixels));
    }
}

void CLCD_CurrentDisplay::OnLeave(PanelHost* manager, int enteringId) {
    SetMirrorPart(manager, 0);
    manager->keypadRight = uint8_t(savedKeypadRight_);
    CMenuItem::OnLeave(manager, enteringId);
    manager->statusIconSet = savedIconSet_;
}

int CLCD_CurrentDisplay::HandleKey(PanelHost* manager, KeyEvent* event) {
    ReloadIdle();
    switch (key::Code(*event)) {
        case key::kEnter:
            SetMirrorPart(manager, 0);
            manager->GotoMenu(kMultiStringId, this);
            return 1;
        case key::kEscape:
            SetMirrorPart(manager, 0);
            manager->GotoMenu(0, this, true);
            return 1;
        case key::kLeft:
        case key::kRight:
            // On a sign no wider than the panel, Left and Right are still consumed but change
            // nothing.
            if (CMenuItem::Store().Get(dbo::vmsSignWidthPixels) > kPanelWidth) {
                half_ = key::Code(*event) == key::kLeft ? kLeftPart : kRightPart;
                manager->RequestRedraw(kRedrawFull);
            }
            return 1;
        default:
            return 0;
    }
}

void CLCD_CurrentDisplay::Draw(PanelHost* manager, CLCD* device, int level) {
    if (CMenuItem::Store().Get(dbo::dmsControlMode) != PanelHost::kModeLocal &&
        idleCountdown_ != 0) {
        if (--idleCountdown_ == 0) {
            // An Esc on the next pass closes the screen.
            manager->injectedKey = 1;
            return;
        }
    }
    if (level != kRedrawFull) {
        return;
    }
    if (CMenuItem::Store().Get(dbo::vmsSignHeightPixels) < 48) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(manager->French()));
    }
    SetMirrorPart(manager, half_);
}
