/*
 * Registers CLCD_StandInList with the class factory for class types 5 and 28 at static
 * initialisation, so both are built as that list.
 */
#include "panel/stand_in_list.h"

#include "panel/class_factory.h"

namespace {

CMenuItem* Make(int menuId, uint32_t /*argument*/) {
    return new CLCD_StandInList(menuId);
}

// CLCD_MessageControl, CLCD_PixelTestResults.
const MenuClassDescriptor kClasses[] = {
    {5, 0, 0, &Make},
    {28, 0, 0, &Make},
};

[[maybe_unused]] const bool kRegistered = [] {
    for (const MenuClassDescriptor& descriptor : kClasses) {
        class_factory::Register(&descriptor);
    }
    return true;
}();

}  // namespace
