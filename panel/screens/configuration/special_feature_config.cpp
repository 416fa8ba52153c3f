/*
 * Shows the thirteen special-feature bits of brenSpecialFeatureSet, six to a page, and lets the
 * digit keys toggle them. Draw reads the stored bit set on each redraw and records in rowsDrawn_
 * how many rows the current page shows. HandleKey relies on that count, so a digit acts only on a
 * row Draw has put on screen. Each toggle writes the whole set back with the row's bit flipped and
 * asks for a partial redraw, which reads the store again. Init returns the screen to the first
 * page.
 */
#include "panel/screens/configuration/special_feature_config.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/page_arrows.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kSpecialFeatureConfigClass{CLCD_SpecialFeatureConfig::kClassType, 0, 0,
                                                     &CreateScreen<CLCD_SpecialFeatureConfig>};
[[maybe_unused]] const uint32_t kSpecialFeatureConfigRegistered =
    class_factory::Register(&kSpecialFeatureConfigClass);

struct Feature {
    const char* text;
    uint32_t bit;
};

// The array size is fixed by kFeatures, and each row has its own distinct bit, so the XOR in
// HandleKey flips exactly one feature.
const Feature kFeatureRows[CLCD_SpecialFeatureConfig::kFeatures] = {
    {"DEFAULT 50 PERCENT DIMMING", 0x1},     {"PERM MSG1 PRIORITY 50", 0x2},
    {"RT ERRORS IN PIXEL ERRORS", 0x4},      {"USE 8 DIMMING LEVELS", 0x8},
    {"USE PRIMARY SECONDARY FANS", 0x10},    {"PENN DOT SOFTWARE SUPPORT", 0x20},
    {"TEXAS DOT SOFTWARE SUPPORT", 0x40},    {"GEN4 TEST MODE", 0x80},
    {"STRICT NTCIPv1 SUPPORT", 0x100},       {"USE LEGACY UPS SUPPORT", 0x200},
    {"USE SCHEDULED FILE CLEANUP", 0x400},   {"USE VOLATILE DATABASE", 0x800},
    {"USE NO SUCH NAME ON SENSORS", 0x1000},
};

constexpr int kFirstFeatureRow = 2;
constexpr int kArrowX = 232;

}  // namespace

void CLCD_SpecialFeatureConfig::Init(PanelHost* /*manager*/) {
    page_ = 0;
    pageCount_ = kPages;
}

void CLCD_SpecialFeatureConfig::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawNone) {
        return;
    }
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(manager->French()));
    }
    // A partial redraw clears all six rows first, so the short last page keeps no text from the
    // page shown before it.
    for (uint32_t i = 0; i < kPerPage; ++i) {
        device->ClearLine(kFirstFeatureRow + int(i));
    }
    const uint32_t features = CMenuItem::Store().Get(dbo::brenSpecialFeatureSet);
    rowsDrawn_ = 0;
    // Pages cover indexes 0-5, 6-11 and 12; on the third page only one row is drawn, and
    // rowsDrawn_ ends at 1.
    for (uint32_t i = 0; i < kPerPage; ++i) {
        const uint32_t index = page_ * kPerPage + i;
        if (index >= kFeatures) {
            break;
        }
        const int row = kFirstFeatureRow + int(i);
        device->PrintAt(row, 1, "%d) %s", int(i + 1), kFeatureRows[index].text);
        device->PrintLine(row, CLCD::kRight, "%s",
                          (features & kFeatureRows[index].bit) != 0 ? "ON" : "OFF");
        ++rowsDrawn_;
    }
    DrawPageArrows(device, page_ > 0, uint32_t(page_) + 1 < pageCount_, kArrowX);
}

int CLCD_SpecialFeatureConfig::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    if (k >= '1' && k <= '6') {
        const uint32_t row = uint32_t(k - '0');
        // Digit 3 on the second page gives index 1 * 6 + 3 - 1 = 8, which is the STRICT NTCIPv1
        // SUPPORT bit 0x100.
        const uint32_t index = page_ * kPerPage + row - 1;
        if (row <= rowsDrawn_ && index < kFeatures) {
            CMenuItem::Store().Set(
                dbo::brenSpecialFeatureSet,
                CMenuItem::Store().Get(dbo::brenSpecialFeatureSet) ^ kFeatureRows[index].bit,
                kDbNotify);
            manager->RequestRedraw(kRedrawPartial);
        }
        // Digits 1 to 6 are consumed even when they match no row.
        return 1;
    }
    switch (k) {
        case key::kUp:
            if (page_ > 0) {
                --page_;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 1;
        case key::kDown:
            if (uint32_t(page_) + 1 < pageCount_) {
                ++page_;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 1;
        case key::kEscape:
            manager->GotoMenu(0, this, true);
            return 1;
        default:
            return 0;
    }
}
