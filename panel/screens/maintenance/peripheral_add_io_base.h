#pragma once
// CLCD_PeripheralAdd_IOBase: what the wizards adding a peripheral on the points of a DC I/O
// board share: the type (the subclass's choices), the target board (the live DC I/O and mini
// DC I/O boards, at most 8) and the pin as printed on the board, checked against what the
// board offers for inputs or outputs and turned into the board's point number (24..55).
// Listed only while a DC I/O or mini DC I/O board is live.

#include <cstdint>

#include "panel/framework/simple_wizard_base.h"

class CLCD_PeripheralAdd_IOBase : public CLCD_SimpleWizardBase {
public:
    static constexpr uint32_t kMaxTargets = 8;
    static constexpr uint16_t kScbBoard = 55;
    static constexpr uint8_t kBankInput = 0xF0;
    static constexpr uint8_t kBankOutput = 0xFF;

    // The pin's rule on a target: restriction and footer.
    struct PinRule {
        const char* restriction;
        const char* footer;
    };

    CLCD_PeripheralAdd_IOBase(int id, uint8_t inputs, const char* const* types,
                              const char* const* typeTags);

    void Init(PanelHost* manager) override;
    bool IsAvailable(PanelHost* manager) override;
    void OnItemEnter(PanelHost* manager, WizardItem* item) override;

    // The rule of a pin on a board of the class (8 or 29) with the id and bank-3 mode.
    static PinRule RuleFor(uint8_t classCode, uint16_t targetId, uint8_t bank3Mode, bool inputs);
    // The board's point of the pin.
    static uint32_t PointOf(uint8_t classCode, uint16_t targetId, uint32_t pin, bool inputs);
    // The point of the pin chosen on the chosen target.
    uint32_t Point() const {
        return PointOf(targetClass_, chosenTargetId, pinItem.value, input != 0);
    }

    uint8_t input;
    WizardItem typeItem{WizardItem::kChoice};
    WizardItem targetItem{WizardItem::kChoice};
    WizardItem pinItem{WizardItem::kNumber};
    const char* targetNames[kMaxTargets + 1] = {};
    uint16_t targetIds[kMaxTargets] = {};
    uint16_t chosenTargetId = 0;

private:
    void CollectTargets();

    uint8_t targetClass_ = 0;
};
