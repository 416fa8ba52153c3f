#pragma once
// What the panel's sign screens read of the display task and ask of it, through the sign the
// panel is handed (CMenuItem::Sign): the module-type record of the stored module type, the first
// face's width and module lines, the sign description again after a change, the preview of a
// message. Without a display task (a panel alone) the face reads 0 and nothing is asked.

#include <cstdint>

class CMessage;
class CSurface;
class mirror_display_driver;
struct ModuleTypeDescriptor;

namespace display_access {

// The module-type record of brenModuleID.
const ModuleTypeDescriptor& ModuleRecord();
// Width in pixels and module lines of the first face.
uint32_t FaceWidth();
uint32_t FaceLines();
// CDisplay::DescribeSign.
void DescribeSign();
// The option byte the display task holds (brenDisplayOptions without one).
uint8_t DisplayOptions();
// CDisplay::SetDisplayOptions and CDisplay::SetDisplayRate.
void SetDisplayOptions(uint8_t options);
void SetDisplayRate(uint32_t rate);
// Frames per second the sign runs at.
uint32_t FrameRate();
// The pages of a MULTI text, and one page rendered through the driver (0 pages and false
// without a display task).
uint8_t CountMessagePages(const char* text, uint32_t length);
bool RenderPreviewPage(CSurface* surface, mirror_display_driver* driver, const char* text,
                       uint32_t length, uint32_t page, CMessage* message);

}  // namespace display_access
