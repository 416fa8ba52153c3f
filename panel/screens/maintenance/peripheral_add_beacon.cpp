/*
 * Adds a beacon on an output point of a DC I/O board as a peripheral-list entry. The base wizard
 * asks the type, target and pin. When the target item is entered, choosing the second type adds
 * the flashing and dimming items, and any other type removes them. Commit has Entry turn the
 * answers into an id and descriptor fields and hands them to the list edits.
 */
#include "panel/screens/maintenance/peripheral_add_beacon.h"

#include "panel/framework/class_factory.h"
#include "panel/screens/maintenance/peripheral_list_edits.h"

namespace {

const MenuClassDescriptor kPeripheralAddBeaconClass{
    CLCD_PeripheralAdd_Beacon::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_PeripheralAdd_Beacon; }};
[[maybe_unused]] const uint32_t kPeripheralAddBeaconRegistered =
    class_factory::Register(&kPeripheralAddBeaconClass);

// Index 1 of the types is the second generation, which is the case OnItemEnter and Entry test.
const char* const kBeaconTypes[] = {"BEACON GEN1", "BEACON GEN2", nullptr};
const char* const kTags[] = {"?40", "?700", nullptr};
const char* const kFlashing[] = {"ALTERNATE FLASH", "SYNC FLASH", nullptr};
const char* const kDimming[] = {"NO DIMMING", "BEACON DIMMING", nullptr};
constexpr uint8_t kAlternate = 0;
constexpr uint32_t kFirstPoint = 24;
constexpr uint32_t kLastPoint = 55;

}  // namespace

CLCD_PeripheralAdd_Beacon::CLCD_PeripheralAdd_Beacon()
    : CLCD_PeripheralAdd_IOBase(kMenuId, 0, kBeaconTypes, kTags) {
    flashItem.title = {"CHOOSE FLASHING OPERATION", nullptr};
    flashItem.choices = kFlashing;
    dimmingItem.title = {"CHOOSE DIMMING OPERATION", nullptr};
    dimmingItem.choices = kDimming;
}

void CLCD_PeripheralAdd_Beacon::PointMask(uint32_t point, uint32_t* mask, bool clearFirst) {
    if (clearFirst) {
        *mask = 0;
    }
    // Points 24..55 map to bits 0..31, so point 41 sets bit 17 (0x20000); a point outside that
    // range leaves the mask as it was.
    if (point >= kFirstPoint && point <= kLastPoint) {
        *mask |= 1u << (point - kFirstPoint);
    }
}

void CLCD_PeripheralAdd_Beacon::OnItemEnter(PanelHost* manager, WizardItem* item) {
    if (item == &targetItem) {
        // HasItem keeps the two items from being added twice when the target item is entered
        // again.
        if (typeItem.chosenIndex == 1) {
            if (HasItem(&flashItem) == 0) {
                AddItem(&flashItem);
                AddItem(&dimmingItem);
            }
        } else {
            RemoveItem(&flashItem);
            RemoveItem(&dimmingItem);
        }
    }
    CLCD_PeripheralAdd_IOBase::OnItemEnter(manager, item);
}

uint32_t CLCD_PeripheralAdd_Beacon::Entry(uint16_t* id, uint32_t fields[6]) const {
    const uint32_t point = Point();
    if (typeItem.chosenIndex != 1) {
        *id = kGen1;
        fields[0] = point;
        fields[1] = chosenTargetId;
        return 2;
    }
    *id = kGen2;
    uint32_t mask = 0;
    PointMask(point, &mask, true);
    // Alternate flashing also claims the next point: a pin on point 40 gives mask 0x30000, while
    // point 55 adds nothing for 56.
    if (flashItem.chosenIndex == kAlternate) {
        PointMask(point + 1, &mask, false);
    }
    fields[0] = chosenTargetId;
    fields[1] = mask;
    fields[2] = 5;
    fields[3] = 5;
    fields[4] = flashItem.chosenIndex == kAlternate ? 6 : 5;
    fields[5] = dimmingItem.chosenIndex == 1 ? 1 : 0;
    return 6;
}

void CLCD_PeripheralAdd_Beacon::Commit(PanelHost* /*manager*/) {
    uint16_t id = 0;
    uint32_t fields[6] = {};
    const uint32_t count = Entry(&id, fields);
    peripheral_list_edits::Add(id, fields, count);
}
