#pragma once
// CLCD_PeripheralAdd_Beacon: the wizard that adds a beacon on the outputs of a DC I/O board: a
// first-generation beacon (id 40, one output) or a second-generation one (id 700, which also
// asks its flashing and dimming operation; alternate flashing takes the next output too).

#include <cstdint>

#include "panel/screens/maintenance/peripheral_add_io_base.h"

class CLCD_PeripheralAdd_Beacon : public CLCD_PeripheralAdd_IOBase {
public:
    static constexpr uint32_t kClassType = 102;
    static constexpr int kMenuId = 172;
    static constexpr uint16_t kGen1 = 40;
    static constexpr uint16_t kGen2 = 700;

    CLCD_PeripheralAdd_Beacon();

    void OnItemEnter(PanelHost* manager, WizardItem* item) override;
    void Commit(PanelHost* manager) override;

    // The id and descriptor fields of the answers given; the field count.
    uint32_t Entry(uint16_t* id, uint32_t fields[6]) const;
    // The bit of each output point 24..55 (others add nothing); cleared first when asked.
    static void PointMask(uint32_t point, uint32_t* mask, bool clearFirst);

    WizardItem flashItem{WizardItem::kChoice};
    WizardItem dimmingItem{WizardItem::kChoice};
};
