#pragma once
// CLCD_CurrentMultiString (menu 20): the MULTI text of the message on the sign, 38 characters
// a row, six rows a page ("(MORE)" below while rows follow); Up and Down turn the pages, Enter
// and Esc go back to the current display.

#include <cstdint>

#include "panel/framework/menu_item.h"
#include "render/message.h"

class CLCD_CurrentMultiString : public CMenuItem {
public:
    static constexpr int kMenuId = 20;
    static constexpr uint32_t kClassType = 4;
    static constexpr uint32_t kRowWidth = 38;
    static constexpr uint32_t kRowsPerPage = 6;

    CLCD_CurrentMultiString();

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    uint32_t Page() const { return page_; }

private:
    // Page p of the text; false when it shows nothing.
    bool ShowPage(CLCD* device, uint32_t page);

    uint32_t page_ = 1;
    char text_[CMessage::kTextSize] = {};
};
