#pragma once
// CLCD_TrapConfig (menu 70, "TRAP CONFIGURATION"): the sixteen enterprise-specific traps the
// panel can switch, six to a page on three pages, each "ON" or "OFF" by its bit in
// brenTrapsEnterpriseSpecific. A digit toggles the row's bit and stores the enable string up to
// its last non-zero octet; Up and Down page; Esc returns to the parent.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_TrapConfig : public CMenuItem {
public:
    static constexpr int kMenuId = 70;
    static constexpr uint32_t kClassType = 56;
    static constexpr uint8_t kRows = 16;
    static constexpr uint8_t kPerPage = 6;
    static constexpr uint8_t kPages = 3;
    static constexpr uint32_t kOctets = 8;
    // The page arrows stand two pixels left of the lists'.
    static constexpr int kArrowX = 232;

    CLCD_TrapConfig();

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    uint8_t Page() const { return page_; }
    const uint8_t* Octets() const { return octets_; }

private:
    uint8_t page_ = 0;
    uint8_t pageCount_ = kPages;
    uint8_t octets_[kOctets] = {};
};
