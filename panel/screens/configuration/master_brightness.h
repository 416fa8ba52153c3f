#pragma once
// CLCD_MasterBrightness (menu 83): the master brightness, percent of the maximum (1..100); the
// second brightness scaler is kept not above it.

#include <cstdint>

#include "panel/framework/simple_number_entry.h"

class CLCD_MasterBrightness : public CLCD_SimpleNumberEntry {
public:
    static constexpr uint32_t kClassType = 64;

    explicit CLCD_MasterBrightness(int id);

    uint32_t Load(PanelHost* manager) override;
    void Save(PanelHost* manager) override;
    int Validate(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;
};
