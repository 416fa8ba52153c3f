/*
 * Number screens for the sign's shape and timing: width, height, address, modules per face line,
 * bits per colour, frame rate and CAN line length. Each reads its value through Load for the
 * editor and list, and writes it through Save. Width and height rebuild the sign geometry from the
 * entered and stored dimensions. Line lengths are per-line objects whose limit follows the face
 * width. The CAN line length is entered in pixels but stored in modules, so it is converted both
 * ways with the current module width. A change to the width or to the CAN line length returns the
 * display rate and options to 0.
 */
#include "panel/screens/configuration/sign_number_screens.h"

#include <cstdio>

#include "display/display.h"
#include "display/module_type.h"
#include "panel/framework/class_factory.h"
#include "panel/framework/display_access.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "store/object_ids.h"

namespace {

// All seven descriptors are registered together through RegisterAll.
const MenuClassDescriptor kSignNumberScreensClasses[] = {
    {CLCD_SignWidth::kClassType, 0, 0, &CreateScreen<CLCD_SignWidth>},
    {CLCD_SignHeight::kClassType, 0, 0, &CreateScreen<CLCD_SignHeight>},
    {CLCD_SignAddress::kClassType, 0, 0, &CreateScreen<CLCD_SignAddress>},
    {CLCD_LineLength::kClassType, 0, 0, &CreateScreen<CLCD_LineLength>},
    {CLCD_BitsPerColor::kClassType, 0, 0, &CreateScreen<CLCD_BitsPerColor>},
    {CLCD_FramesPerSecond::kClassType, 0, 0, &CreateScreen<CLCD_FramesPerSecond>},
    {CLCD_PixelsPerCANLine::kClassType, 0, 0, &CreateScreen<CLCD_PixelsPerCANLine>},
};

[[maybe_unused]] const bool kSignNumberScreensRegistered =
    class_factory::RegisterAll(kSignNumberScreensClasses);

void PrintNumber(CLCD* device, int row, int justification, uint32_t value) {
    device->PrintLine(row, justification, "%d", int(value));
}

// The display rate and option objects back to their defaults.
void ResetDisplayTuning() {
    // Both objects are written with notify.
    CMenuItem::Store().Set(dbo::brenDisplayRate, 0, kDbNotify);
    CMenuItem::Store().Set(dbo::brenDisplayOptions, 0, kDbNotify);
}

}  // namespace

// Width and height.

CLCD_SignDimension::CLCD_SignDimension(int id, bool width, uint32_t maximum)
    : CLCD_SignNumberEntry(id, 1, maximum), width_(width) {
    labelEnglish = width ? "WIDTH" : "HEIGHT";
    labelFrench = width ? "LARGEUR" : "HAUTEUR";
}

void CLCD_SignDimension::Save(PanelHost* /*manager*/) {
    const ModuleTypeDescriptor& module = display_access::ModuleRecord();
    // Only one dimension is entered. The other is taken from its stored object, so the geometry
    // always gets both.
    const uint32_t height = width_ ? CMenuItem::Store().Get(dbo::vmsSignHeightPixels) : value;
    const uint32_t width = width_ ? value : CMenuItem::Store().Get(dbo::vmsSignWidthPixels);
    CDisplay::SetSignGeometry(CMenuItem::Store().Get(dbo::brenModuleID), height, width,
                              module.module_height, module.module_width);
    // Only a width change resets the display rate and options, not a height change.
    if (width_) {
        ResetDisplayTuning();
    }
    // The sign is described again after the geometry is set, and the dimensions are computed last,
    // from both.
    display_access::DescribeSign();
    CDisplay::ComputeSignDimensions();
}

uint32_t CLCD_SignDimension::Load(PanelHost* /*manager*/) {
    return CMenuItem::Store().Get(width_ ? dbo::vmsSignWidthPixels : dbo::vmsSignHeightPixels);
}

void CLCD_SignDimension::DrawInList(PanelHost* manager, CLCD* device, int row, int justification) {
    PrintNumber(device, row, justification, Load(manager));
}

// Address.

CLCD_SignAddress::CLCD_SignAddress(int id) : CLCD_SignNumberEntry(id, 1, kMaximum) {
    labelEnglish = "ADDRESS";
    labelFrench = "ADRESSE";
    restrictionEnglish = "MIN 1, MAX 256";
    restrictionFrench = "MIN 1, MAX 256";
}

uint32_t CLCD_SignAddress::Load(PanelHost* /*manager*/) {
    return CMenuItem::Store().Get(dbo::brenhdlcAddress);
}

// Written with notify. The range check against kMaximum is left to the base entry.
void CLCD_SignAddress::Save(PanelHost* /*manager*/) {
    CMenuItem::Store().Set(dbo::brenhdlcAddress, value, kDbNotify);
}

void CLCD_SignAddress::DrawInList(PanelHost* manager, CLCD* device, int row, int justification) {
    PrintNumber(device, row, justification, Load(manager));
}

// Line lengths.

CLCD_LineLength::CLCD_LineLength(int id) : CLCD_SignNumberEntry(id, 0, kObjectLimit) {
    labelEnglish = "MODULES";
    hintEnglish = "ENTER NUMBER OF MODULES FOR LINE";
}

void CLCD_LineLength::ApplySettings(const MenuInstanceSettings& settings) {
    // A negative lineIndex keeps the line already set.
    if (settings.lineIndex >= 0) {
        line = uint8_t(settings.lineIndex);
    }
}

bool CLCD_LineLength::IsAvailable(PanelHost* manager) {
    return CMenuItem::IsAvailable(manager) && uint32_t(line) + 1 <= display_access::FaceLines();
}

uint32_t CLCD_LineLength::Limit() {
    const uint32_t moduleWidth = display_access::ModuleRecord().module_width;
    // A zero module width would divide by zero, so the limit falls back to kObjectLimit.
    if (moduleWidth == 0) {
        return kObjectLimit;
    }
    // For example, a face width of 144 with 16-pixel modules gives 9 modules, capped at
    // kObjectLimit.
    const uint32_t modules = display_access::FaceWidth() / moduleWidth;
    return modules < kObjectLimit ? modules : kObjectLimit;
}

void CLCD_LineLength::OnEnter(PanelHost* manager) {
    // The maximum and its text are updated before the base OnEnter, so the entry opens with the
    // current limit.
    maximum = Limit();
    std::snprintf(restriction_, sizeof restriction_, "<= %d", int(maximum));
    restrictionEnglish = restriction_;
    CLCD_SimpleNumberEntry::OnEnter(manager);
}

uint32_t CLCD_LineLength::Load(PanelHost* /*manager*/) {
    // The line number picks the element of the per-line object.
    return CMenuItem::Store().Get(dbo::brenLineLength, line);
}

void CLCD_LineLength::Save(PanelHost* /*manager*/) {
    CMenuItem::Store().Set(dbo::brenLineLength, value, kDbNotify, line);
}

void CLCD_LineLength::DrawInList(PanelHost* manager, CLCD* device, int row, int justification) {
    const uint32_t modules = Load(manager);
    // Zero, allowed by the minimum of 0, shows as DEFAULT.
    if (modules == 0) {
        device->PrintLine(row, justification, "DEFAULT");
    } else {
        PrintNumber(device, row, justification, modules);
    }
}

// Bits per colour.

CLCD_BitsPerColor::CLCD_BitsPerColor(int id) : CLCD_SignNumberEntry(id, 1, 5) {
    labelEnglish = "BITS";
    restrictionEnglish = ">= 1 AND <= 5";
}

uint32_t CLCD_BitsPerColor::Load(PanelHost* /*manager*/) {
    // Bits per colour are the low three bits of the display options, enough for 1..5.
    return display_access::DisplayOptions() & 0x7;
}

void CLCD_BitsPerColor::Save(PanelHost* /*manager*/) {
    // The upper five bits are kept and the value is added to them. For example, options 0x2B with
    // 4 give 0x28 + 4 = 0x2C.
    display_access::SetDisplayOptions(uint8_t((display_access::DisplayOptions() & 0xF8) + value));
}

void CLCD_BitsPerColor::DrawInList(PanelHost* manager, CLCD* device, int row, int justification) {
    PrintNumber(device, row, justification, Load(manager));
}

// Frames per second.

CLCD_FramesPerSecond::CLCD_FramesPerSecond(int id) : CLCD_SignNumberEntry(id, 1, 10) {
    labelEnglish = "FRAMES";
    restrictionEnglish = ">= 1 AND <= 10";
}

uint32_t CLCD_FramesPerSecond::Load(PanelHost* /*manager*/) {
    return display_access::FrameRate();
}

void CLCD_FramesPerSecond::Save(PanelHost* /*manager*/) {
    // The entry is limited to 1..10 by its constructor.
    display_access::SetDisplayRate(value);
}

void CLCD_FramesPerSecond::DrawInList(PanelHost* manager, CLCD* device, int row,
                                      int justification) {
    PrintNumber(device, row, justification, Load(manager));
}

// Pixels per CAN line.

CLCD_PixelsPerCANLine::CLCD_PixelsPerCANLine(int id) : CLCD_SimpleNumberEntry(id) {
    labelEnglish = "PIXELS";
    // Built on the plain number entry, so Validate is its only range check.
    hintEnglish = "ZERO RESTORES DEFAULTS";
}

uint32_t CLCD_PixelsPerCANLine::Modules(uint32_t pixels) {
    const uint32_t moduleWidth = display_access::ModuleRecord().module_width;
    // Divides down to whole modules: 100 pixels with 16-pixel modules give 6. A zero width passes
    // pixels through unchanged.
    return moduleWidth == 0 ? pixels : pixels / moduleWidth;
}

int CLCD_PixelsPerCANLine::Validate(PanelHost* /*manager*/) {
    // The check is made on the module count that will be stored, not on the pixels typed.
    return Modules(value) <= kObjectLimit ? 1 : 0;
}

void CLCD_PixelsPerCANLine::Save(PanelHost* /*manager*/) {
    // Stores modules, so a Load then returns 96 for an entry of 100 with 16-pixel modules.
    CMenuItem::Store().Set(dbo::brenCANMaxLineLength, Modules(value), kDbNotify);
    ResetDisplayTuning();
    display_access::DescribeSign();
}

uint32_t CLCD_PixelsPerCANLine::Load(PanelHost* /*manager*/) {
    const uint32_t modules = CMenuItem::Store().Get(dbo::brenCANMaxLineLength);
    const uint32_t moduleWidth = display_access::ModuleRecord().module_width;
    // Converted back to pixels with the module width current at draw time. With a zero width, the
    // module count is shown as is.
    return moduleWidth == 0 ? modules : modules * moduleWidth;
}

void CLCD_PixelsPerCANLine::DrawInList(PanelHost* manager, CLCD* device, int row,
                                       int justification) {
    const uint32_t pixels = Load(manager);
    // A stored 0, the value entered to restore defaults, shows as DEFAULT.
    if (pixels == 0) {
        device->PrintLine(row, justification, "DEFAULT");
    } else {
        PrintNumber(device, row, justification, pixels);
    }
}
