/*
 * Adds a binary or BCD message selector, or the blank-display button, on an input point of a DC
 * I/O board. The base asks the type, target and pin. This class adds six more items and steers
 * among them in NextItem from the type and activation-input answers. IdOf turns those two answers
 * into the peripheral id, and Entry writes a field count that depends on that id.
 */
#include "panel/screens/maintenance/peripheral_add_switch.h"

#include "panel/framework/class_factory.h"
#include "panel/screens/configuration/config_sources.h"
#include "panel/screens/maintenance/peripheral_list_edits.h"
#include "peripherals/pl_mediator.h"

namespace {

const MenuClassDescriptor kPeripheralAddSwitchClass{
    CLCD_PeripheralAdd_Switch::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_PeripheralAdd_Switch; }};
[[maybe_unused]] const uint32_t kPeripheralAddSwitchRegistered =
    class_factory::Register(&kPeripheralAddSwitchClass);

const char* const kSwitchTypes[] = {"BINARY", "BINARY COUNT DECIMAL (BCD)", "BLANK DISPLAY BUTTON",
                                    nullptr};
const char* const kNoYes[] = {"NO", "YES", nullptr};
const char* const kEvents[] = {"ACTIVATE BY TRANSITION", "ACTIVATE BY PRIORITY", nullptr};
constexpr uint8_t kYes = 1;
// kIds holds every id this wizard can add; IsAvailable hides the wizard while any of them is
// already present.
constexpr uint16_t kIds[] = {560, 570, 650, 580, 640};

}  // namespace

CLCD_PeripheralAdd_Switch::CLCD_PeripheralAdd_Switch()
    : CLCD_PeripheralAdd_IOBase(kMenuId, 1, kSwitchTypes, nullptr) {
    countItem.title = {"HOW MANY INPUTS", nullptr};
    countItem.label = {"NUMBER", nullptr};
    countItem.restriction = ">0,<9";
    activationInputItem.title = {"USE ACTIVATION INPUT", nullptr};
    activationInputItem.choices = kNoYes;
    activationEventItem.title = {"USE ACTIVATION EVENT", nullptr};
    activationEventItem.choices = kEvents;
    delayItem.title = {"DELAY BEFORE BLANK", nullptr};
    delayItem.label = {"SECONDS", nullptr};
    offsetItem.title = {"MESSAGE SLOT OFFSET", nullptr};
    offsetItem.label = {"NUMBER UP TO 30", nullptr};
    offsetItem.restriction = "<31";
    offsetItem.footer = {"SLOT 1 = OFFSET OF 0", nullptr};
    momentaryItem.title = {"USE MOMENTARY SWITCH", nullptr};
    momentaryItem.choices = kNoYes;
    AddItem(&countItem);
    AddItem(&activationInputItem);
    AddItem(&activationEventItem);
    AddItem(&delayItem);
    AddItem(&offsetItem);
    AddItem(&momentaryItem);
}

// A fresh entry asks the activation input again rather than going by an earlier visit's answer.
void CLCD_PeripheralAdd_Switch::Init(PanelHost* manager) {
    CLCD_PeripheralAdd_IOBase::Init(manager);
    countItem.value = 0;
    activationInputItem.chosenIndex = 0;
}

bool CLCD_PeripheralAdd_Switch::IsAvailable(PanelHost* manager) {
    if (!CLCD_PeripheralAdd_IOBase::IsAvailable(manager)) {
        return false;
    }
    pl_mediator* mediator = ConfigSources().Mediator();
    for (uint16_t id : kIds) {
        if (mediator != nullptr && mediator->Exists(id)) {
            return false;
        }
    }
    return true;
}

uint16_t CLCD_PeripheralAdd_Switch::IdOf(uint8_t type, bool activationInput) {
    switch (type) {
        case kBinary:
            return activationInput ? 570 : 560;
        case kBcd:
            return activationInput ? 580 : 650;
        case kBlankButton:
            // The blank button has no variant with an activation input, so that pair gives 0.
            return activationInput ? 0 : 640;
        default:
            return 0;
    }
}

int CLCD_PeripheralAdd_Switch::NextItem(PanelHost* manager, WizardItem* item, uint32_t* index) {
    // The id is worked out from the answers so far, before *index is tested against each item.
    const uint16_t id = IdOf(typeItem.chosenIndex, activationInputItem.chosenIndex == kYes);
    if (*index == pinItem.index) {
        if (typeItem.chosenIndex == kBlankButton) {
            return 0;
        }
    } else if (*index == countItem.index) {
        // Only ids 560 and 650 go on to the base here; every other id returns 0.
        if (id != 560 && id != 650) {
            return 0;
        }
    } else if (*index == activationInputItem.index) {
        if (activationInputItem.chosenIndex == kYes) {
            return 0;
        }
        *index = id == 650 ? momentaryItem.index : activationEventItem.index;
        return 1;
    }
    return CLCD_PeripheralAdd_IOBase::NextItem(manager, item, index);
}

uint32_t CLCD_PeripheralAdd_Switch::Entry(uint16_t* id, uint32_t fields[7]) const {
    const bool blank = typeItem.chosenIndex == kBlankButton;
    *id = blank ? 640 : IdOf(typeItem.chosenIndex, activationInputItem.chosenIndex == kYes);
    fields[0] = Point();
    fields[1] = chosenTargetId;
    if (*id == 640) {
        return 2;
    }
    fields[2] = countItem.value;
    if (*id == 570 || *id == 580) {
        return 3;
    }
    const bool bcd = *id == 650;
    // BCD zeroes the event, delay and offset. Binary 560 with priority, delay 10, slot offset 2
    // and momentary yes writes point, target, count, 1, 10, 2, 1: seven fields.
    fields[3] = bcd ? 0 : activationEventItem.chosenIndex == 1 ? 1 : 0;
    fields[4] = bcd ? 0 : delayItem.value;
    fields[5] = bcd ? 0 : offsetItem.value;
    fields[6] = momentaryItem.chosenIndex == kYes ? 1 : 0;
    return 7;
}

void CLCD_PeripheralAdd_Switch::Commit(PanelHost* /*manager*/) {
    uint16_t id = 0;
    uint32_t fields[7] = {};
    const uint32_t count = Entry(&id, fields);
    // An id of 0, from a type outside the three, writes nothing.
    if (id != 0) {
        peripheral_list_edits::Add(id, fields, count);
    }
}
