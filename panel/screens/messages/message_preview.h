#pragma once
// CLCD_MessagePreview (menu 30): the pending message drawn page by page on the LCD as the sign
// would show it, with the pixels the last pixel test found failed marked on it (dark on the
// second draw of a page, lit from the third). Up and Down turn the pages, Enter on the last page
// goes back to message control; Left and Right choose the end of a sign wider than the panel.
// Redrawn every 2 s.

#include <cstdint>

#include "panel/framework/menu_item.h"
#include "panel/link/lcd_display_driver.h"
#include "render/message.h"
#include "render/surface.h"

class CLCD_MessagePreview : public CMenuItem {
public:
    static constexpr int kMenuId = 30;
    static constexpr uint32_t kClassType = 13;
    static constexpr int kMessageControlId = 21;
    static constexpr int32_t kMaxFailures = 500;
    static constexpr uint32_t kMaxSignHeight = 64;

    CLCD_MessagePreview();

    void Init(PanelHost* manager) override;
    void OnEnter(PanelHost* manager) override;
    void OnLeave(PanelHost* manager, int enteringId) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    uint8_t Page() const { return page_; }
    uint8_t PageCount() const { return pageCount_; }
    uint8_t Half() const { return half_; }
    int XOffset() const { return xOffset_; }
    int YOffset() const { return yOffset_; }
    const CLCDDisplayDriver& Driver() const { return driver_; }

private:
    // The pending message's text when it is valid; its length, or -1 without one.
    int32_t FetchText();
    // The page on the LCD; false when nothing was drawn.
    bool RenderPage(CLCD* device);
    void DrawMarkers(CLCD* device);

    CLCDDisplayDriver driver_;
    CSurface surface_;
    uint8_t xOffset_ = 0;
    uint8_t yOffset_ = 0;
    uint32_t signWidth_ = 0;
    uint32_t signHeight_ = 0;
    int32_t failureCount_ = 0;
    uint8_t markerState_ = 0;
    uint8_t page_ = 1;
    uint8_t half_ = 0;
    uint16_t messageNumber_ = 0;
    uint32_t memoryType_ = 0;
    uint8_t pageCount_ = 0;
    uint8_t savedKeypadRight_ = 0;
    char text_[CMessage::kTextSize] = {};
};
