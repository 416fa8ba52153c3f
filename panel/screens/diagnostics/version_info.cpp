/*
 * Registers the version-info screen and rebuilds its rows on each Init. Each module slot with a
 * non-empty model text gets one entry, labelled with a copy of that text and valued with the slot
 * number. DrawEntryExtra looks up the version by that value, so skipped slots do not shift
 * versions onto other modules.
 */
#include "panel/screens/diagnostics/version_info.h"

#include <cstring>

#include "panel/framework/class_factory.h"
#include "panel/link/lcd.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kVersionInfoClass{
    CLCD_VersionInfo::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_VersionInfo; }};
[[maybe_unused]] const uint32_t kVersionInfoRegistered =
    class_factory::Register(&kVersionInfoClass);

}  // namespace

CLCD_VersionInfo::CLCD_VersionInfo() : CLCD_SimpleMenuBase(kMenuId) {
    englishTitle = "VERSION INFO";
    frenchTitle = "INFORMATIONS SUR LA VERSION";
    navigateOnSelect = 0;
    continuousNumbering = 1;
    refreshPeriod = 4;
}

void CLCD_VersionInfo::Init(PanelHost* manager) {
    CLCD_SimpleMenuBase::Init(manager);
    ClearEntries();
    for (uint32_t i = 0; i < kModules; ++i) {
        uint32_t length = 0;
        const char* model = CMenuItem::Store().GetText(dbo::moduleModel, &length, i);
        // Slots with zero length or an empty text get no row.
        if (length == 0 || model[0] == '\0') {
            continue;
        }
        // At most kLabelSize-1 characters are copied, and the next line terminates the copy, since
        // strncpy leaves no terminator when the source is longer.
        std::strncpy(labels_[i], model, kLabelSize - 1);
        labels_[i][kLabelSize - 1] = '\0';
        entries_[i].value = i;
        entries_[i].english = labels_[i];
        entries_[i].french = labels_[i];
        AddEntry(&entries_[i]);
    }
}

void CLCD_VersionInfo::DrawEntryExtra(PanelHost* /*manager*/, CLCD* device, uint32_t index, int row,
                                      int justification) {
    // The shown position can differ from the slot once slots are skipped; entry->value gives the
    // slot.
    const SimpleMenuEntry* entry = Entry(index);
    if (entry == nullptr) {
        return;
    }
    uint32_t length = 0;
    const char* version = CMenuItem::Store().GetText(dbo::moduleVersion, &length, entry->value);
    // A missing or empty version text prints "?".
    device->PrintLine(row, justification, "%s", length == 0 || version[0] == '\0' ? "?" : version);
}
