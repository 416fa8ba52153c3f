#pragma once
// CLCDDisplayDriver: the display driver that shows the sign on the front panel's 240 x 64 LCD.
// It holds a 1-bit image of the sign (its own height and width, whole bytes per row, bit 7
// leftmost) and draws it centred: framed when narrower than the panel, between two lines when
// as wide, and one end of it (left: columns 0..238, right: the last 232 + width mod 8 columns)
// row by row when wider. The display task draws the sign's frame with it every 19th cycle while
// the panel manager's mirror part is set, under the manager's "LCDDisplayDriver Mutex"; the
// preview packs its rendered pages into one of its own and draws them the same way.

#include <cstdint>

#include "display/mirror_display_driver.h"
#include "platform/kernel/tx_api.h"

class CLCD;
class SignMirrorPanel;

class CLCDDisplayDriver : public mirror_display_driver {
public:
    static constexpr int kPanelWidth = 240;
    static constexpr int kPanelHeight = 64;
    static constexpr ULONG kMutexWait = 100;

    // Where the image sits on the panel and which of its columns it shows.
    struct Placement {
        int x = 0;             // panel column of the first shown image column
        int y = 0;             // panel row of the image's top row
        int firstColumn = 0;   // first image column shown
        int shownColumns = 0;  // image columns shown
    };

    // The panel the mirror draws on, null while there is none; without a lookup the mirror never
    // draws.
    using PanelLookup = SignMirrorPanel* (*)();
    explicit CLCDDisplayDriver(PanelLookup findPanel = nullptr);
    ~CLCDDisplayDriver() override;

    uint32_t GetMaxFrameRate() override { return 1; }
    void SetBrightness(uint32_t level) override { brightness_ = uint8_t(level); }
    uint32_t GetBrightness() override { return brightness_; }
    const char* GetName() override { return "DEFAULT"; }
    // Resizes the image (zeroed) when the geometry changed; false when the heap has no room.
    bool Init(uint32_t height, uint32_t width, uint32_t moduleTypeId) override;
    // The mirror is drawn by DrawOnLcd.
    int32_t WriteFrame(CSurface*, uint32_t, uint32_t) override { return 0; }

    uint8_t MirrorPart() override;
    void SetView(uint8_t view) override { view_ = view; }
    int32_t DrawOnLcd(disp::frame* frame) override;
    void PackFrame(const CSurface* surface) override;

    // Places the image for the view (2 right end, else left end) without drawing.
    Placement Place(uint8_t view) const;
    // Draws the image at its place: the bitmap command's first failure, or 0.
    uint32_t DrawImage(CLCD& device, uint8_t view) const;

    // Set while a mirror draw is under way (the control-panel CAN tunnel waits on it).
    bool Drawing() const { return drawing_ != 0; }
    uint8_t View() const { return view_; }
    const uint8_t* Image() const { return image_; }
    uint32_t BytesPerRow() const { return bytesPerRow_; }

private:
    PanelLookup findPanel_;
    volatile uint8_t drawing_ = 0;
    uint8_t brightness_ = 0;
    uint8_t* image_ = nullptr;
    uint8_t view_ = 0;
    uint32_t bytesPerRow_ = 0;
};
