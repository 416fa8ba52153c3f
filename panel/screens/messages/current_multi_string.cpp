/*
 * Pages through the current buffer's MULTI string, kRowsPerPage rows of kRowWidth characters at a
 * time, reading it from the store on each drawing. Down raises page_ without knowing the length.
 * Draw then finds that ShowPage fails and steps back one page, so paging past the end settles on
 * the last page.
 */
#include "panel/screens/messages/current_multi_string.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/message_edit_record.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "render/msg_id_code.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kCurrentMultiStringClass{
    CLCD_CurrentMultiString::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_CurrentMultiString; }};
[[maybe_unused]] const uint32_t kCurrentMultiStringRegistered =
    class_factory::Register(&kCurrentMultiStringClass);

constexpr int kFirstRow = 2;
constexpr int kMoreRow = 8;

}  // namespace

CLCD_CurrentMultiString::CLCD_CurrentMultiString() : CMenuItem(kMenuId) {
    englishTitle = "MULTI MESSAGE STRING";
    frenchTitle = "";
}

void CLCD_CurrentMultiString::Init(PanelHost* /*manager*/) {
    page_ = 1;
}

int CLCD_CurrentMultiString::HandleKey(PanelHost* manager, KeyEvent* event) {
    switch (key::Code(*event)) {
        case key::kEnter:
        case key::kEscape:
            manager->GotoMenu(0, this);
            return 1;
        case key::kUp:
            if (page_ > 1) {
                --page_;
            }
            manager->RequestRedraw(kRedrawPartial);
            return 1;
        case key::kDown:
            // Stops at the 32-bit maximum so page_ never wraps to 0.
            if (page_ < 0xFFFFFFFFu) {
                ++page_;
            }
            manager->RequestRedraw(kRedrawPartial);
            return 1;
        default:
            return 0;
    }
}

void CLCD_CurrentMultiString::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawNone) {
        return;
    }
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(manager->French()));
    }
    // A failed page 1 (no text) draws nothing and stays at 1; a failed later page is retried one
    // lower, and a further partial redraw is requested.
    if (!ShowPage(device, page_) && page_ > 1) {
        --page_;
        ShowPage(device, page_);
        manager->RequestRedraw(kRedrawPartial);
    }
}

bool CLCD_CurrentMultiString::ShowPage(CLCD* device, uint32_t page) {
    uint8_t source[CMsgIDCode::kSize] = {};
    // Nothing is shown when the message table source cannot be read or its first byte is blank or
    // 1.
    if (CMenuItem::Store().ReadText(dbo::dmsMsgTableSource, source, sizeof source) == 0 ||
        source[0] == memory_type::kBlank || source[0] == 1) {
        return false;
    }
    const uint32_t length =
        CMenuItem::Store().ReadText(dbo::currentBufferMultiString, text_, sizeof text_);
    // Rounded up: a length of 2*kRowWidth+1 makes 3 rows, and the last holds one character.
    const uint32_t rows = (length + kRowWidth - 1) / kRowWidth;
    // Computed in 64 bits so that a huge page_ cannot overflow before the comparison with rows.
    const uint64_t first = uint64_t(page - 1) * kRowsPerPage;
    if (first >= rows) {
        return false;
    }
    for (uint32_t i = 0; i < kRowsPerPage; ++i) {
        const int screenRow = kFirstRow + int(i);
        const uint64_t row = first + i;
        if (row < rows) {
            const uint32_t start = uint32_t(row) * kRowWidth;
            const uint32_t count = length - start < kRowWidth ? length - start : kRowWidth;
            device->PrintLinePadded(screenRow, CLCD::kLeft, "%.*s", int(count), text_ + start);
        } else {
            // A shorter page leaves no row of the previous one behind.
            device->ClearLine(screenRow);
        }
    }
    if (first + kRowsPerPage < rows) {
        device->PrintLine(kMoreRow, CLCD::kCentred, "(MORE)");
    } else {
        // Seventeen spaces overwrite the centred (MORE) left by an earlier page.
        device->PrintLine(kMoreRow, CLCD::kCentred, "%17s", "");
    }
    return true;
}
