#pragma once
// CLCD_SpecialFeatureConfig (menu 64): the special feature bits of brenSpecialFeatureSet, six a
// page with "ON" or "OFF" at each row's end; a digit toggles its row's bit, Up and Down turn the
// pages, Escape returns to the list.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_SpecialFeatureConfig : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 51;
    static constexpr uint32_t kFeatures = 13;
    static constexpr uint32_t kPerPage = 6;
    static constexpr uint8_t kPages = 3;

    explicit CLCD_SpecialFeatureConfig(int id) : CMenuItem(id) {}

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    uint8_t Page() const { return page_; }

private:
    uint8_t page_ = 0;
    uint8_t pageCount_ = kPages;
    uint8_t rowsDrawn_ = 0;
};
