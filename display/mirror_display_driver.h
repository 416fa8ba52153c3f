#pragma once
// mirror_display_driver: a display driver that shows the sign on another screen (the front
// panel) instead of sign hardware. The display task resizes it with the sign, draws the primary
// face's frame on it every 19th cycle while the screen asks for the sign, and the preview packs
// its pages into one.

#include <cstdint>

#include "display/display_driver.h"

class CSurface;

namespace disp {
class frame;
}

class mirror_display_driver : public display_driver {
public:
    // The part of the sign the screen asks for: 0 none (or no screen), 1 left end, 2 right end
    // of a sign wider than the screen.
    virtual uint8_t MirrorPart() = 0;
    // The part drawn next (2 the right end, any other value the left end).
    virtual void SetView(uint8_t view) = 0;
    // Draws the frame on the screen; 0.
    virtual int32_t DrawOnLcd(disp::frame* frame) = 0;
    // Packs the surface's lit pixels into the driver's image (the driver's geometry).
    virtual void PackFrame(const CSurface* surface) = 0;
};
