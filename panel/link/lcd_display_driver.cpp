/*
 * Shows a rendered frame on the panel through the device of the panel that findPanel_ returns.
 * Init sizes the driver's packed image. DrawOnLcd takes the panel's display mutex, converts the
 * frame with frame_to_bitmap and copies it row by row into that image. It then hands the image to
 * DrawImage, which uses Place to centre or crop it, draws outline lines around it and sends the
 * bitmaps. PackFrame fills the same image from a surface instead, and drawing_ is set for the
 * length of DrawOnLcd.
 */
#include "panel/link/lcd_display_driver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "display/frame.h"
#include "panel/link/frame_to_bitmap.h"
#include "panel/link/lcd.h"
#include "panel/link/sign_mirror_panel.h"
#include "render/surface.h"
#include "runtime/debug_print.h"
#include "runtime/os_wrappers.h"

namespace {

// A one-pixel line or a rectangle outline, leaving out the edges that fall off the panel.
void Outline(CLCD& device, int x1, int y1, int x2, int y2) {
    // When a corner is off the panel, only the edges still on it are sent, each cut to the panel.
    // For example, x1 = -1 drops the left edge and starts the top and bottom lines at x 0.
    const auto onX = [](int x) { return x >= 0 && x < CLCDDisplayDriver::kPanelWidth; };
    const auto onY = [](int y) { return y >= 0 && y < CLCDDisplayDriver::kPanelHeight; };
    if (onX(x1) && onX(x2) && onY(y1) && onY(y2)) {
        device.DrawRectangle(1, uint8_t(x1), uint8_t(y1), uint8_t(x2), uint8_t(y2));
        return;
    }
    const int left = std::max(x1, 0);
    const int right = std::min(x2, CLCDDisplayDriver::kPanelWidth - 1);
    const int top = std::max(y1, 0);
    const int bottom = std::min(y2, CLCDDisplayDriver::kPanelHeight - 1);
    if (left > right || top > bottom) {
        return;
    }
    if (onY(y1)) {
        device.DrawRectangle(1, uint8_t(left), uint8_t(y1), uint8_t(right), uint8_t(y1));
    }
    if (onY(y2) && y2 != y1) {
        device.DrawRectangle(1, uint8_t(left), uint8_t(y2), uint8_t(right), uint8_t(y2));
    }
    if (onX(x1)) {
        device.DrawRectangle(1, uint8_t(x1), uint8_t(top), uint8_t(x1), uint8_t(bottom));
    }
    if (onX(x2) && x2 != x1) {
        device.DrawRectangle(1, uint8_t(x2), uint8_t(top), uint8_t(x2), uint8_t(bottom));
    }
}

}  // namespace

CLCDDisplayDriver::CLCDDisplayDriver(PanelLookup findPanel) : findPanel_(findPanel) {}

CLCDDisplayDriver::~CLCDDisplayDriver() {
    delete[] image_;
}

bool CLCDDisplayDriver::Init(uint32_t height, uint32_t width, uint32_t /*moduleTypeId*/) {
    // The same geometry keeps the current image and reports whether one exists. A zero size is not
    // retried, but a non-zero size whose allocation failed is allocated again.
    if (height == height_ && width == width_ && (image_ != nullptr || height * width == 0)) {
        return image_ != nullptr;
    }
    delete[] image_;
    image_ = nullptr;
    height_ = height;
    width_ = width;
    bytesPerRow_ = (width + 7) / 8;
    const uint64_t bytes = uint64_t(height) * bytesPerRow_;
    // A zero size or one over CSurface::kMaxBytes makes no image, and Init returns false; the ()
    // zero-fills a new image.
    if (bytes != 0 && bytes <= CSurface::kMaxBytes) {
        image_ = new (std::nothrow) uint8_t[bytes]();
    }
    return image_ != nullptr;
}

uint8_t CLCDDisplayDriver::MirrorPart() {
    const SignMirrorPanel* panel = findPanel_ != nullptr ? findPanel_() : nullptr;
    return panel != nullptr ? panel->MirrorPart() : 0;
}

void CLCDDisplayDriver::PackFrame(const CSurface* surface) {
    if (image_ == nullptr) {
        return;
    }
    std::memset(image_, 0, size_t(height_) * bytesPerRow_);
    if (surface == nullptr) {
        return;
    }
    // Read through the surface's own bounds: after a geometry change the surface and the
    // image may differ until both are sized again.
    for (uint32_t y = 0; y < height_; ++y) {
        uint8_t* row = image_ + size_t(y) * bytesPerRow_;
        for (uint32_t x = 0; x < width_; ++x) {
            if (surface->GetPixel(int32_t(x), int32_t(y)) != 0) {
                // This is the same packing as frame_to_bitmap: bit 7 of each byte is the leftmost
                // of its eight pixels.
                row[x / 8] |= uint8_t(0x80u >> (x % 8));
            }
        }
    }
}

// A frame narrower than the panel is centred with (kPanelWidth - w) / 2 blank columns on its left,
// and a frame shorter than the panel gets (kPanelHeight - h) / 2 blank rows above it.
CLCDDisplayDriver::Placement CLCDDisplayDriver::Place(uint8_t view) const {
    Placement p;
    const int h = int(height_);
    const int w = int(width_);
    p.y = h <= kPanelHeight ? (kPanelHeight - h) / 2 : 0;
    if (w < kPanelWidth) {
        p.x = (kPanelWidth - w) / 2;
        p.shownColumns = w;
    } else if (w == kPanelWidth) {
        p.shownColumns = w;
    } else if (view != 2) {
        p.x = 1;
        p.shownColumns = kPanelWidth - 1;
    } else {
        // For view 2 the first shown column stays on a byte boundary so rows can be sent straight
        // from the packed image. Width 250 gives m = 2, firstColumn (250 - 232) / 8 * 8 = 16 and
        // 234 columns shown, the last being 249.
        const int m = w % 8;
        p.firstColumn = (w - 232) / 8 * 8;
        p.shownColumns = 232 + m;
    }
    return p;
}

uint32_t CLCDDisplayDriver::DrawImage(CLCD& device, uint8_t view) const {
    const int h = int(height_);
    const int w = int(width_);
    // An image taller than the panel is refused here; DrawOnLcd prints a message for that case
    // instead.
    if (image_ == nullptr || h == 0 || w == 0 || h > kPanelHeight) {
        return CLCD::kBitmapNotDone;
    }
    const Placement p = Place(view);
    const int t = p.y;
    if (w <= kPanelWidth) {
        if (w < kPanelWidth) {
            Outline(device, p.x - 1, t - 1, p.x + w, t + h);
        } else {
            Outline(device, 0, t - 1, kPanelWidth - 1, t - 1);
            Outline(device, 0, t + h, kPanelWidth - 1, t + h);
        }
        // An image no wider than the panel goes as one bitmap. A wider one is sent one row at a
        // time because its rows in image_ are longer than the shown part.
        return device.Bitmap(p.x, t, w, h, image_);
    }
    const int right = p.firstColumn + p.shownColumns - 1;
    if (view != 2) {
        Outline(device, 1, t - 1, kPanelWidth - 1, t - 1);
        Outline(device, 1, t + h, kPanelWidth - 1, t + h);
        Outline(device, 0, t - 1, 0, t + h);
    } else {
        Outline(device, 0, t - 1, right - p.firstColumn, t - 1);
        Outline(device, 0, t + h, right - p.firstColumn, t + h);
        Outline(device, p.shownColumns, t - 1, p.shownColumns, t + h);
    }
    uint32_t failure = 0;
    // Every row is sent even after a failure, and the first failure is the one reported.
    for (int r = 0; r < h; ++r) {
        const uint8_t* row = image_ + size_t(r) * bytesPerRow_ + size_t(p.firstColumn / 8);
        const uint32_t result = device.Bitmap(p.x, t + r, p.shownColumns, 1, row);
        if (result != 0 && failure == 0) {
            failure = result;
        }
    }
    return failure;
}

int32_t CLCDDisplayDriver::DrawOnLcd(disp::frame* frame) {
    drawing_ = 1;
    SignMirrorPanel* panel = findPanel_ != nullptr ? findPanel_() : nullptr;
    TX_MUTEX* mutex = panel != nullptr ? panel->DisplayMutex() : nullptr;
    // Nothing is drawn unless the panel mirrors a part and the mutex is obtained within
    // kMutexWait. Every exit clears drawing_ and returns 0.
    if (panel == nullptr || mutex == nullptr || height_ == 0 || width_ == 0 || frame == nullptr ||
        image_ == nullptr || panel->MirrorPart() == 0 ||
        os_mutex_get(mutex, kMutexWait) != OS_SUCCESS) {
        drawing_ = 0;
        return 0;
    }
    CLCD& device = panel->Device();
    if (height_ > uint32_t(kPanelHeight)) {
        // This message is shown in place of the frame; PrintLine claims the busy byte itself.
        device.PrintLine(4, CLCD::kCentred, "TOO LARGE TO DISPLAY");
    } else {
        frame_to_bitmap converter;
        converter.Clear();
        const uint8_t* bitmap = nullptr;
        if (converter.Convert(frame, &bitmap)) {
            // Row by row within both sizes: the frame may not have the driver's geometry yet.
            std::memset(image_, 0, size_t(height_) * bytesPerRow_);
            // Example: a 16-row frame copied into a 12-row image copies 12 rows. Bytes outside
            // either size stay zero.
            const uint32_t rows = std::min<uint32_t>(height_, converter.Height());
            const uint32_t bytes = std::min<uint32_t>(bytesPerRow_, converter.BytesPerRow());
            for (uint32_t r = 0; r < rows; ++r) {
                std::memcpy(image_ + size_t(r) * bytesPerRow_,
                            bitmap + size_t(r) * converter.BytesPerRow(), bytes);
            }
            const uint32_t result = DrawImage(device, view_);
            if (result != 0) {
                DebugPrint("LCD Error:%d\n", int(result));
            }
        }
    }
    os_mutex_put(mutex);
    drawing_ = 0;
    return 0;
}
