#pragma once
// CLCD_PeripheralAdd_DCIO: the wizard that adds a DC I/O board: which board (one already listed
// is shown as added), the direction of its bank 3 (switch 5; not asked for the SCB board and the
// mini boards) and the bus it is on.

#include <cstdint>

#include "panel/framework/simple_wizard_base.h"

class CLCD_PeripheralAdd_DCIO : public CLCD_SimpleWizardBase {
public:
    static constexpr uint32_t kClassType = 99;
    static constexpr int kMenuId = 169;
    static constexpr uint16_t kScbBoard = 55;
    static constexpr uint32_t kInputBank = 0xF0;
    static constexpr uint32_t kOutputBank = 0xFF;

    CLCD_PeripheralAdd_DCIO();

    void Commit(PanelHost* manager) override;

    // The id and descriptor fields of the answers given; the field count (0: no board).
    uint32_t Entry(uint16_t* id, uint32_t fields[6]) const;

    WizardItem boardItem{WizardItem::kChoice};
    WizardItem directionItem{WizardItem::kChoice};
    WizardItem locationItem{WizardItem::kChoice};
};
