/*
 * Shares the type, target and pin questions of the wizards that place a peripheral on a DC I/O
 * board point. The constructor adds the three items. Entering the target item rebuilds the target
 * list from the live boards. Entering the pin item resolves the chosen board's id, class and
 * bank-3 mode into the pin's restriction and footer. Point reads the class and id stored at that
 * moment, so it reflects the target as of the last entry into the pin item.
 */
#include "panel/screens/maintenance/peripheral_add_io_base.h"

#include "panel/screens/configuration/config_sources.h"
#include "peripherals/peripheral.h"
#include "peripherals/peripheral_catalog.h"
#include "peripherals/pl_mediator.h"

CLCD_PeripheralAdd_IOBase::CLCD_PeripheralAdd_IOBase(int id, uint8_t inputs,
                                                     const char* const* types,
                                                     const char* const* typeTags)
    : CLCD_SimpleWizardBase(id), input(inputs) {
    typeItem.choices = types;
    typeItem.tags = typeTags;
    targetItem.title = {"ATTACH TO WHICH TARGET", nullptr};
    targetItem.choices = targetNames;
    pinItem.title = {"CHOOSE CONTROL PIN", nullptr};
    pinItem.label = {"NUMBER", nullptr};
    AddItem(&typeItem);
    AddItem(&targetItem);
    AddItem(&pinItem);
}

void CLCD_PeripheralAdd_IOBase::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    pinItem.value = 0;
    // The type title comes from englishTitle and frenchTitle, which a subclass may set in its
    // constructor; that constructor runs after this base's, so the title can only be taken here.
    typeItem.title = {englishTitle, frenchTitle};
}

bool CLCD_PeripheralAdd_IOBase::IsAvailable(PanelHost* manager) {
    if (!CMenuItem::IsAvailable(manager)) {
        return false;
    }
    pl_mediator* mediator = ConfigSources().Mediator();
    if (mediator == nullptr) {
        return false;
    }
    size_t cursor = 0;
    CPeripheral* board = nullptr;
    return mediator->FirstOfClass(peripheral_class::kDcIoBoard, &cursor, &board) ||
           mediator->FirstOfClass(peripheral_class::kMiniDcIoBoard, &cursor, &board);
}

void CLCD_PeripheralAdd_IOBase::CollectTargets() {
    uint32_t n = 0;
    if (pl_mediator* mediator = ConfigSources().Mediator()) {
        for (uint8_t classCode : {peripheral_class::kDcIoBoard, peripheral_class::kMiniDcIoBoard}) {
            mediator->ForEachOfClass(classCode, [&](CPeripheral& board) {
                if (n < kMaxTargets) {
                    targetIds[n] = board.peripheralId;
                    targetNames[n] = PeripheralTypeName(board.peripheralId);
                    ++n;
                }
            });
        }
    }
    // Nulls every slot from n up to the extra last one, so the list ends right after the live
    // boards and names from an earlier visit do not linger.
    for (uint32_t i = n; i <= kMaxTargets; ++i) {
        targetNames[i] = nullptr;
    }
}

CLCD_PeripheralAdd_IOBase::PinRule CLCD_PeripheralAdd_IOBase::RuleFor(uint8_t classCode,
                                                                      uint16_t targetId,
                                                                      uint8_t bank3Mode,
                                                                      bool inputs) {
    // Checks run in order: mini class, then the SCB id, then bank 3 as input (0xF0) or output
    // (0xFF); any other mode, such as 0 for a board that was not found, takes the last line.
    if (classCode == peripheral_class::kMiniDcIoBoard) {
        return inputs ? PinRule{">0,<3", "VALID FROM 1->2"} : PinRule{"=1", "MUST BE 1"};
    }
    if (targetId == kScbBoard) {
        return inputs ? PinRule{">0,<21", "VALID FROM 1->20"} : PinRule{">0,<9", "VALID FROM 1->8"};
    }
    if (bank3Mode == kBankInput) {
        return inputs ? PinRule{">0,<25", "VALID FROM 1->24"} : PinRule{">0,<4", "VALID FROM 1->3"};
    }
    if (bank3Mode == kBankOutput) {
        return inputs ? PinRule{">0,<17", "VALID FROM 1->16"}
                      : PinRule{"=1,=2,=3,=17,=18,=19,=20,=21,=22,=23,=24",
                                "VALID FROM 1->3 OR 17->24"};
    }
    return inputs ? PinRule{">0,<17", "VALID FROM 1->16"} : PinRule{">0,<4", "VALID FROM 1->3"};
}

uint32_t CLCD_PeripheralAdd_IOBase::PointOf(uint8_t classCode, uint16_t targetId, uint32_t pin,
                                            bool inputs) {
    // Worked points: mini input pin 1 is 24 and output pin 1 is 32. Full-board input pins 1..16
    // are 24..39, and pins from 17 up start at 48. SCB outputs 1..8 are 40..47. Other outputs 1..3
    // are 40..42, and 17..24 are 48..55.
    if (classCode == peripheral_class::kMiniDcIoBoard) {
        return inputs ? pin + 23 : pin + 31;
    }
    if (inputs) {
        return pin > 16 ? pin + 31 : pin + 23;
    }
    if (targetId == kScbBoard && pin < 9) {
        return pin + 39;
    }
    return pin > 3 ? pin + 31 : pin + 39;
}

void CLCD_PeripheralAdd_IOBase::OnItemEnter(PanelHost* manager, WizardItem* item) {
    if (item == &targetItem) {
        CollectTargets();
    } else if (item == &pinItem) {
        chosenTargetId =
            targetItem.chosenIndex < kMaxTargets ? targetIds[targetItem.chosenIndex] : 0;
        targetClass_ = peripheral_class::kDcIoBoard;
        uint8_t bank3 = 0;
        pl_mediator* mediator = ConfigSources().Mediator();
        CPeripheral* board = nullptr;
        if (mediator != nullptr && mediator->Find(chosenTargetId, &board) && board != nullptr) {
            targetClass_ = board->classCode;
            bank3 = uint8_t(ConfigSources().Fact(*board, PanelConfigSources::kBank3Mode));
        }
        const PinRule rule = RuleFor(targetClass_, chosenTargetId, bank3, input != 0);
        pinItem.restriction = rule.restriction;
        pinItem.footer = {rule.footer, nullptr};
    }
    CLCD_SimpleWizardBase::OnItemEnter(manager, item);
}
