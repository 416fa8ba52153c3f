#pragma once
// The panel's picture file (as EncodePanelPng), made a band at a time: the four picture rows of
// an LCD row are deflated on their own and kept while that row stays the same, so that a screen
// whose clock line changes each second recompresses that line alone. The bands' streams are
// joined into one (each ends on a byte, its window starts empty).

#include <array>
#include <cstdint>
#include <vector>

#include "platform/sim/panel_screen.h"

namespace sim {

class PanelPictureEncoder {
public:
    // The PNG file of the screen's packed bits (empty when packed is short).
    std::vector<uint8_t> Encode(const std::vector<uint8_t>& packed, bool backlight);
    // Bands deflated since the encoder was made (the others came from what it kept).
    uint64_t BandsDeflated() const { return deflated_; }

private:
    struct Band {
        bool valid = false;
        std::array<uint8_t, PanelScreen::kRowBytes> row{};  // the LCD row it shows
        std::vector<uint8_t> data;                          // raw deflate (RunDeflate)
        uint32_t adler = 1;                                 // of its filtered rows
        size_t length = 0;                                  // filtered octets
    };
    // Deflates filtered rows into band.
    void Deflate(const std::vector<uint8_t>& filtered, Band* band);

    Band border_;  // the rows above the first LCD row, and below the last
    std::array<Band, PanelScreen::kHeight> bands_;
    uint64_t deflated_ = 0;
};

}  // namespace sim
