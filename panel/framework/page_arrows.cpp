/*
 * Draws or erases the two page arrows at one column. Each flag picks between drawing that arrow's
 * bitmap and filling the same 8-pixel cell, so the other screen content is left alone.
 */
#include "panel/framework/page_arrows.h"

#include <cstdint>

#include "panel/link/lcd.h"

namespace {

constexpr uint8_t kUpArrow[8] = {0x10, 0x38, 0x54, 0x10, 0x10, 0x10, 0x10, 0x00};
constexpr uint8_t kDownArrow[8] = {0x10, 0x10, 0x10, 0x10, 0x10, 0x54, 0x38, 0x10};
constexpr int kUpY = 24;
constexpr int kDownY = 32;

}  // namespace

// The two arrows are decided independently, so both show on a middle page.
void DrawPageArrows(CLCD* device, bool up, bool down, int x) {
    if (up) {
        device->Bitmap(x, kUpY, 8, 8, kUpArrow);
    } else {
        device->FillRectangle(0, x, kUpY, x + 7, kUpY + 7);
    }
    if (down) {
        device->Bitmap(x, kDownY, 8, 8, kDownArrow);
    } else {
        device->FillRectangle(0, x, kDownY, x + 7, kDownY + 8);
    }
}
