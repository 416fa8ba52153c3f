#pragma once
// CLCD_PeripheralAdd_Switch: the wizard that adds a switch on the inputs of a DC I/O board: a
// binary or BCD message selector (with or without an activation input) or the blank-display
// button. The type and the activation-input answer give the peripheral id:
//   BINARY 560 / 570, BCD 650 / 580, BLANK DISPLAY BUTTON 640 (no activation input).
// Listed only while none of these is live.

#include <cstdint>

#include "panel/screens/maintenance/peripheral_add_io_base.h"

class CLCD_PeripheralAdd_Switch : public CLCD_PeripheralAdd_IOBase {
public:
    static constexpr uint32_t kClassType = 105;
    static constexpr int kMenuId = 175;
    enum Type : uint8_t { kBinary = 0, kBcd = 1, kBlankButton = 2 };

    CLCD_PeripheralAdd_Switch();

    void Init(PanelHost* manager) override;
    bool IsAvailable(PanelHost* manager) override;
    int NextItem(PanelHost* manager, WizardItem* item, uint32_t* index) override;
    void Commit(PanelHost* manager) override;

    // The id of the type and the activation-input answer (0: none).
    static uint16_t IdOf(uint8_t type, bool activationInput);
    // The id and descriptor fields of the answers given; the field count.
    uint32_t Entry(uint16_t* id, uint32_t fields[7]) const;

    WizardItem countItem{WizardItem::kNumber};
    WizardItem activationInputItem{WizardItem::kChoice};
    WizardItem activationEventItem{WizardItem::kChoice};
    WizardItem delayItem{WizardItem::kNumber};
    WizardItem offsetItem{WizardItem::kNumber};
    WizardItem momentaryItem{WizardItem::kChoice};
};
