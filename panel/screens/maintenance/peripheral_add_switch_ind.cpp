/*
 * Adds the blank indicator (641) on an output point of a DC I/O board, the base being passed 0 for
 * inputs. Its one type and its title, which the base's Init copies into the type item, are set
 * here. Commit writes the point and the target id.
 */
#include "panel/screens/maintenance/peripheral_add_switch_ind.h"

#include "panel/framework/class_factory.h"
#include "panel/screens/maintenance/peripheral_list_edits.h"

namespace {

const MenuClassDescriptor kPeripheralAddSwitchIndClass{
    CLCD_PeripheralAdd_SwitchInd::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_PeripheralAdd_SwitchInd; }};
[[maybe_unused]] const uint32_t kPeripheralAddSwitchIndRegistered =
    class_factory::Register(&kPeripheralAddSwitchIndClass);

const char* const kSwitchIndTypes[] = {"BLANK INDICATOR 1", nullptr};

}  // namespace

CLCD_PeripheralAdd_SwitchInd::CLCD_PeripheralAdd_SwitchInd()
    : CLCD_PeripheralAdd_IOBase(kMenuId, 0, kSwitchIndTypes, nullptr) {
    englishTitle = "ADD SWITCH INDICATOR";
    frenchTitle = "ADD SWITCH INDICATOR";
}

void CLCD_PeripheralAdd_SwitchInd::Commit(PanelHost* /*manager*/) {
    const uint32_t fields[] = {Point(), chosenTargetId};
    peripheral_list_edits::Add(kBlankIndicator, fields, 2);
}
