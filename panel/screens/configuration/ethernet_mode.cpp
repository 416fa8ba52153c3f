/*
 * A two-entry menu that writes the chosen mode value, 1 or 2, into brenEthernetMode; in its
 * parent's list it shows the name of the stored mode.
 */
#include "panel/screens/configuration/ethernet_mode.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kEthernetModeClass{
    CLCD_EthernetMode::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_EthernetMode; }};
[[maybe_unused]] const uint32_t kEthernetModeRegistered =
    class_factory::Register(&kEthernetModeClass);

constexpr uint32_t kStatic = 1;
constexpr uint32_t kDynamic = 2;

}  // namespace

CLCD_EthernetMode::CLCD_EthernetMode()
    : CLCD_SimpleMenuBase(kMenuId),
      entries_{{kStatic, 0, "STATIC", "STATIQUE"}, {kDynamic, 0, "DYNAMIC", "DYNAMIQUE"}} {
    // The menu keeps pointers to entries_, which live as long as this screen.
    for (const SimpleMenuEntry& entry : entries_) {
        AddEntry(&entry);
    }
}

void CLCD_EthernetMode::OnSelect(PanelHost* /*manager*/, const SimpleMenuEntry* entry) {
    CMenuItem::Store().Set(dbo::brenEthernetMode, entry->value, kDbNotify);
}

void CLCD_EthernetMode::DrawInList(PanelHost* manager, CLCD* device, int row, int justification) {
    // Only the value 2 shows as dynamic; any other stored value, 0 included, shows the static
    // name.
    const bool dynamic = CMenuItem::Store().Get(dbo::brenEthernetMode) == kDynamic;
    device->PrintLine(row, justification, "%s", entries_[dynamic ? 1 : 0].Text(manager->French()));
}
