/*
 * Keeps the six shared icon state bytes and draws them on the panel device. Tasks write states
 * with SetPanelIndicator; PanelStatusIcons::Update compares each kept icon's state with drawn_,
 * the state it last drew, and draws only the differences through Draw. It then steps the one-pass
 * and animated states in the same shared byte. Forget, or an invalid device, makes every kept icon
 * redraw.
 */
#include "panel/link/status_icons.h"

#include "panel/link/lcd.h"

namespace {

constexpr uint8_t kPowerUpStates[kStatusIcons] = {1, 1, 5, 7, 2, 5};
uint8_t g_states[kStatusIcons] = {1, 1, 5, 7, 2, 5};

constexpr int kPadlockState = 3;
constexpr int kLetterRState = 4;

// kFirstFour keeps icons 1..4, kPortAndKey keeps 2 and 3, and kNone or any unknown set keeps none.
bool Kept(uint8_t iconSet, int icon) {
    switch (iconSet) {
        case PanelStatusIcons::kAll:
            return true;
        case PanelStatusIcons::kFirstFour:
            return icon <= 4;
        case PanelStatusIcons::kPortAndKey:
            return icon == 2 || icon == 3;
        default:
            return false;
    }
}

}  // namespace

void SetPanelIndicator(int icon, int state) {
    if (icon < 1 || icon > kStatusIcons) {
        return;
    }
    uint8_t& current = g_states[icon - 1];
    // The padlock stays until the lock is lifted.
    if (icon == 1 && current == kPadlockState && state != 1) {
        return;
    }
    current = uint8_t(state);
}

uint8_t PanelIndicator(int icon) {
    return icon >= 1 && icon <= kStatusIcons ? g_states[icon - 1] : 0;
}

void ResetPanelIndicators() {
    for (int i = 0; i < kStatusIcons; ++i) {
        g_states[i] = kPowerUpStates[i];
    }
}

void PanelStatusIcons::Forget() {
    for (uint8_t& drawn : drawn_) {
        drawn = kUnknown;
    }
}

// Some states draw nothing: icon 3 state 5, and icon 6 states 2, 3 and 5. The picture already
// there stays, which is how the waits and idle work.
void PanelStatusIcons::Draw(CLCD& device, int icon, uint8_t state) {
    switch (icon) {
        case 1:
            state == 2               ? device.DrawLetterCIcon()
            : state == kPadlockState ? device.DrawPadlockIcon()
            : state == kLetterRState ? device.DrawLetterRIcon()
                                     : device.EraseIcon1();
            break;
        case 2:
            state == 2 ? device.DrawPortIcon() : device.EraseIcon2();
            break;
        case 3:
            if (state >= 1 && state <= 3) {
                device.DrawHourglassIcon(state);
            } else if (state == 4) {
                device.EraseIcon3();
            }
            break;
        case 4:
            if (state <= 1) {
                device.DrawLevelIcon(1);
            } else if (state <= 6) {
                device.DrawLevelIcon(state);
            } else {
                device.EraseIcon4();
            }
            break;
        case 5:
            state == 1 ? device.DrawLinkIcon() : device.EraseIcon5();
            break;
        case 6:
            if (state == 1) {
                device.DrawActivityIcon();
            } else if (state == 4) {
                device.EraseIcon6();
            }
            break;
        default:
            break;
    }
}

void PanelStatusIcons::Update(CLCD& device, uint8_t iconSet, bool invalid) {
    if (invalid) {
        Forget();
    }
    for (int icon = 1; icon <= kStatusIcons; ++icon) {
        // An icon outside the set is not stepped either, so its animation holds until the set
        // includes it again.
        if (!Kept(iconSet, icon)) {
            continue;
        }
        uint8_t& state = g_states[icon - 1];
        const uint8_t now = state;
        // Icon 3 set to 1 draws frame 1 and then steps to 2. Frames 2 and 3 follow, then state 4
        // erases and steps to 5. State 5 is outside 1..4, so it stays and never draws again.
        if (now != drawn_[icon - 1]) {
            Draw(device, icon, now);
            drawn_[icon - 1] = now;
        }
        // The letter R shows for one pass; the animations step every pass.
        if (icon == 1 && now == kLetterRState) {
            state = 1;
        } else if ((icon == 3 || icon == 6) && now >= 1 && now <= 4) {
            state = uint8_t(now + 1);
        }
    }
}
