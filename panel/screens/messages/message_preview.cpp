/*
 * Shows the pending message on the LCD page by page, the way the sign would show it, then marks on
 * it the pixels the pixel test recorded as failed. Init reads the sign size, the failure count and
 * the pending message, and counts its pages. HandleKey only changes page_, half_ and markerState_
 * and asks the host for a redraw. Each Draw fetches and renders the current page again into
 * surface_ and driver_. DrawMarkers then reuses driver_'s placement, so RenderPage must run first
 * in every Draw.
 */
#include "panel/screens/messages/message_preview.h"

#include "display/display.h"
#include "display/message_store.h"
#include "panel/framework/class_factory.h"
#include "panel/framework/display_access.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "runtime/debug_print.h"
#include "store/object_ids.h"

namespace {

// The creator ignores both of its arguments and always builds the screen with its own fixed menu
// id.
const MenuClassDescriptor kMessagePreviewClass{
    CLCD_MessagePreview::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_MessagePreview; }};
// The value is kept only so that Register runs during static initialisation.
[[maybe_unused]] const uint32_t kMessagePreviewRegistered =
    class_factory::Register(&kMessagePreviewClass);

// The message every preview renders with, built on first use.
CMessage& PreviewMessage() {
    // A function-local static, so one message object is shared by every preview.
    static CMessage message;
    return message;
}

// The pixel test's rows of the failure table.
constexpr uint32_t kFirstFailureRow = CDisplay::kFailureRows * (CDisplay::kTestDetection - 1);

}  // namespace

CLCD_MessagePreview::CLCD_MessagePreview() : CMenuItem(kMenuId) {
    englishTitle = "PREVIEW MESSAGE";
    frenchTitle = "";
    requiredRights = 0x400000;
    refreshPeriod = 4;
}

// Locate takes a byte, so a memoryType_ above 0xFF is rejected rather than truncated (0x105 would
// otherwise become 5).
int32_t CLCD_MessagePreview::FetchText() {
    message_store::Location where;
    if (memoryType_ > 0xFF ||
        message_store::Locate(uint8_t(memoryType_), messageNumber_, &where) !=
            message_store::kFound ||
        !where.stored) {
        return -1;
    }
    // A message that is found but not valid yields -1, the same as a missing one.
    if (CMenuItem::Store().Get(where.status) != message_status::kValid) {
        return -1;
    }
    // sizeof text_ bounds the copy; the count ReadText returns becomes the text length.
    return int32_t(CMenuItem::Store().ReadText(where.text, text_, sizeof text_));
}

void CLCD_MessagePreview::Init(PanelHost* manager) {
    signWidth_ = CMenuItem::Store().Get(dbo::vmsSignWidthPixels);
    signHeight_ = CMenuItem::Store().Get(dbo::vmsSignHeightPixels);
    const uint32_t failures = CMenuItem::Store().Get(dbo::dmsPixelFailureTestRows);
    // A stored count above 500 is clamped, for example 800 becomes 500 markers checked per draw.
    failureCount_ = failures > uint32_t(kMaxFailures) ? kMaxFailures : int32_t(failures);
    memoryType_ = manager->pending.memoryType;
    messageNumber_ = uint16_t(manager->pending.messageNumber);
    // When no valid text exists, pageCount_ stays 0: the title reads FRAME 1/0, Down does nothing
    // and Enter goes straight to message control.
    pageCount_ = 0;
    const int32_t length = FetchText();
    if (length >= 0) {
        pageCount_ = display_access::CountMessagePages(text_, uint32_t(length));
    }
    // Every Init starts on page 1, on the left half, with markers held back for one draw.
    page_ = 1;
    half_ = 0;
    markerState_ = 0;
}

void CLCD_MessagePreview::OnEnter(PanelHost* manager) {
    CMenuItem::OnEnter(manager);
    // The host's keypadRight is forced to 1 while the preview is open, and OnLeave restores the
    // saved value before the base class runs.
    savedKeypadRight_ = manager->keypadRight;
    manager->keypadRight = 1;
}

void CLCD_MessagePreview::OnLeave(PanelHost* manager, int enteringId) {
    manager->keypadRight = savedKeypadRight_;
    CMenuItem::OnLeave(manager, enteringId);
}

int CLCD_MessagePreview::HandleKey(PanelHost* manager, KeyEvent* event) {
    // Only a sign wider than the panel has two halves: Left picks half 0 and Right picks half 1.
    // On a narrow sign both keys are still consumed.
    const bool wide = signWidth_ > uint32_t(CLCDDisplayDriver::kPanelWidth);
    switch (key::Code(*event)) {
        case key::kLeft:
        case key::kRight: {
            const uint8_t wanted = key::Code(*event) == key::kRight ? 1 : 0;
            if (wide && half_ != wanted) {
                half_ = wanted;
                manager->RequestRedraw(kRedrawFull);
            }
            return 1;
        }
        case key::kUp:
            // Each page change resets markerState_, so the first draw of the new page shows the
            // image without markers.
            if (page_ > 1) {
                --page_;
                markerState_ = 0;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 1;
        case key::kEnter:
            // On the last page, Enter leaves; otherwise it falls through and acts like Down. With
            // 3 pages, Enter on page 2 goes to page 3, and Enter on page 3 opens menu 21.
            if (page_ >= pageCount_) {
                manager->GotoMenu(kMessageControlId, this);
                return 1;
            }
            [[fallthrough]];
        case key::kDown:
            if (page_ < pageCount_) {
                ++page_;
                markerState_ = 0;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 1;
        default:
            return 0;
    }
}

void CLCD_MessagePreview::Draw(PanelHost* manager, CLCD* device, int level) {
    // Partial and full redraws both re-render the whole page.
    if (level == kRedrawNone) {
        return;
    }
    device->PrintLine(1, CLCD::kCentred, "%s FRAME %d/%d", Title(manager->French()), int(page_),
                      int(pageCount_));
    // signHeight_ is the stored size read at Init; the driver's own height is checked again after
    // rendering.
    if (signHeight_ > kMaxSignHeight) {
        device->PrintLine(4, CLCD::kCentred, "TOO LARGE TO DISPLAY");
        return;
    }
    if (!RenderPage(device)) {
        return;
    }
    // States move 0→1 (no markers), 1→2 (markers in colour 0), 2→3 (markers in colour 255). From
    // state 3 on, markers are drawn again without setting a colour.
    if (markerState_ == 0) {
        markerState_ = 1;
        return;
    }
    if (markerState_ == 1) {
        device->SetDrawColour(0);
        markerState_ = 2;
    } else if (markerState_ == 2) {
        device->SetDrawColour(255);
        markerState_ = 3;
    }
    DrawMarkers(device);
}

bool CLCD_MessagePreview::RenderPage(CLCD* device) {
    const int32_t length = FetchText();
    if (length < 0 || !display_access::RenderPreviewPage(
                          &surface_, &driver_, text_, uint32_t(length), page_, &PreviewMessage())) {
        return false;
    }
    // The driver's geometry is the image's: the sign's objects may already hold a new size that
    // the display has not loaded yet.
    if (driver_.GetHeight() > kMaxSignHeight) {
        device->PrintLine(4, CLCD::kCentred, "TOO LARGE TO DISPLAY");
        return false;
    }
    // Place and DrawImage take 2 for the right half and 1 for the left. The offsets are kept only
    // for the accessors.
    const CLCDDisplayDriver::Placement place = driver_.Place(half_ == 1 ? 2 : 1);
    xOffset_ = uint8_t(place.x);
    yOffset_ = uint8_t(place.y);
    const uint32_t result = driver_.DrawImage(*device, half_ == 1 ? 2 : 1);
    // A non-zero draw result is only logged, and the page still counts as drawn.
    if (result != 0) {
        DebugPrint("LCD Error:%d\n", int(result));
    }
    return true;
}

void CLCD_MessagePreview::DrawMarkers(CLCD* device) {
    // This is the same placement RenderPage used, so the markers land on the image just drawn.
    const CLCDDisplayDriver::Placement place = driver_.Place(half_ == 1 ? 2 : 1);
    const uint32_t height = driver_.GetHeight();
    for (int32_t i = 0; i < failureCount_; ++i) {
        // Each failure row holds 1-based coordinates; 0 in either one means the row is empty.
        const uint32_t column =
            CMenuItem::Store().Get(dbo::pixelFailureXLocation, kFirstFailureRow + i);
        const uint32_t row =
            CMenuItem::Store().Get(dbo::pixelFailureYLocation, kFirstFailureRow + i);
        if (column == 0 || row == 0 || row > height) {
            continue;
        }
        // Only the image columns shown, where the image shows them.
        const int32_t shown = int32_t(column - 1) - place.firstColumn;
        if (shown < 0 || shown >= place.shownColumns) {
            continue;
        }
        // For example, column 70 with firstColumn 64 and place.x 0 gives shown 5, so x is 5; row 3
        // with place.y 10 gives y 12.
        const int32_t x = place.x + shown;
        const int32_t y = place.y + int32_t(row - 1);
        // Markers that fall outside the panel are clipped.
        if (x < CLCDDisplayDriver::kPanelWidth && y < CLCDDisplayDriver::kPanelHeight) {
            device->PutPixel(uint8_t(x), uint8_t(y));
        }
    }
}
