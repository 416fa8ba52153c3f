#pragma once
// CLCD_PeripheralAdd_SwitchInd: the wizard that adds the blank indicator (id 641) on an output
// of a DC I/O board. Registered with the class factory; no row of the menu tree builds it.

#include <cstdint>

#include "panel/screens/maintenance/peripheral_add_io_base.h"

class CLCD_PeripheralAdd_SwitchInd : public CLCD_PeripheralAdd_IOBase {
public:
    static constexpr uint32_t kClassType = 106;
    static constexpr int kMenuId = 176;
    static constexpr uint16_t kBlankIndicator = 641;

    CLCD_PeripheralAdd_SwitchInd();

    void Commit(PanelHost* manager) override;
};
