// CDisplay: the display configuration: face 0 built from the stored geometry, module type and
// line lengths, the EPLD programmed through the sign driver, the sign size in millimetres and
// the configuration-change handlers.
#include <cstring>

#include "database/factory_defaults.h"
#include "display/core.h"
#include "display/diag_5520.h"
#include "display/diag_index_registrar.h"
#include "display/display.h"
#include "display/module_type.h"
#include "display/q2_display_driver.h"
#include "display/render_adapter.h"
#include "display/stream.h"
#include "runtime/debug_print.h"
#include "runtime/letter_id.h"
#include "runtime/os_wrappers.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

// Module type whose EPLD is programmed with an enlarged geometry.
constexpr uint32_t kEnlargedEpldType = 106;

// Counts up one step at a time until the value is a whole multiple of step, so step must be
// nonzero (the callers check the module sizes first); 20 with step 8 becomes 24, and a value
// already a multiple is returned unchanged.
uint32_t RoundUp(uint32_t value, uint32_t step) {
    while (value % step != 0) {
        ++value;
    }
    return value;
}

}  // namespace

// A zero pixel size becomes one module, and any other size rounds up to whole modules. The face is
// written only after every limit passes, so a false return leaves c as it was. With 7x5 modules
// and 20x48 pixels, the height becomes 21, the width 50 and module_lines 3.
bool CDisplay::RoundFaceGeometry(disp::face_config& c) {
    if (c.module_height == 0 || c.module_width == 0) {
        return false;
    }
    const uint32_t height =
        RoundUp(c.pixel_height == 0 ? c.module_height : c.pixel_height, c.module_height);
    const uint32_t width =
        RoundUp(c.pixel_width == 0 ? c.module_width : c.pixel_width, c.module_width);
    if (height > 0xFFFF || width > 0xFFFF || height / c.module_height > 0xFF) {
        return false;
    }
    c.pixel_height = uint16_t(height);
    c.pixel_width = uint16_t(width);
    c.module_lines = uint8_t(height / c.module_height);
    return true;
}

// Lines past the face's module-line count get length 0. A stored length of 0 means a full line. A
// stored length longer than the line is cut to full and written back to the store. With width 50
// and 5-wide modules, full is 10, so a stored 12 becomes 10 in both places.
void CDisplay::FillLineLengths(disp::face_config& c) {
    const uint32_t lines = c.module_height != 0 ? c.pixel_height / c.module_height : 0;
    const uint32_t full = c.module_width != 0 ? c.pixel_width / c.module_width : 0;
    for (uint32_t i = 0; i < disp::face_config::kMaxLines; ++i) {
        if (i >= lines) {
            c.line_lengths[i] = 0;
            continue;
        }
        uint32_t modules = g_DataBase.Get(dbo::brenLineLength, i);
        if (modules == 0) {
            modules = full;
        } else if (modules > full) {
            modules = full;
            g_DataBase.Set(dbo::brenLineLength, full, kDbNotify, i);
        }
        c.line_lengths[i] = uint8_t(modules);
    }
}

// Uses the same line rule that FitsSign checked against kMaxModules, so the total it stores in 16
// bits is one already found to fit.
void CDisplay::SumModules(disp::face_config& c) {
    uint32_t total = 0;
    for (uint8_t modules : c.line_lengths) {
        total += modules;
    }
    c.total_modules = uint16_t(total);
}

// Called only after RoundFaceGeometry succeeded, so module_width is nonzero here. Three bytes per
// EPLD pixel must fit the driver's DMA buffer. Module counts follow FillLineLengths' rule but
// write nothing back.
bool CDisplay::FitsSign(const disp::face_config& c, uint32_t epldHeight, uint32_t epldWidth) const {
    if (c.module_lines > disp::face_config::kMaxLines ||
        uint64_t(epldHeight) * epldWidth * 3 > CQ2DisplayDriver::kDmaBufferSize ||
        c.pixel_width / c.module_width > 0xFF) {
        return false;
    }
    // Every line given its stored length (a full line where it is 0 or too long).
    const uint32_t full = c.pixel_width / c.module_width;
    uint32_t total = 0;
    for (uint32_t i = 0; i < c.module_lines; ++i) {
        const uint32_t stored = g_DataBase.Get(dbo::brenLineLength, i);
        total += stored == 0 || stored > full ? full : stored;
    }
    return total <= disp::face_config::kMaxModules;
}

// Clearing the display bit clears the short controller error only when no other controller error
// bit is left set.
void CDisplay::SetDisplayError(bool failed) {
    const uint32_t controller = g_DataBase.Get(dbo::controllerErrorStatus);
    if (failed) {
        g_DataBase.Set(dbo::controllerErrorStatus, controller | kControllerDisplayError, kDbNotify);
        g_DataBase.Set(dbo::shortErrorStatus,
                       g_DataBase.Get(dbo::shortErrorStatus) | kShortControllerError, kDbNotify);
        return;
    }
    const uint32_t cleared = controller & ~kControllerDisplayError;
    g_DataBase.Set(dbo::controllerErrorStatus, cleared, kDbNotify);
    if (cleared == 0) {
        g_DataBase.Set(dbo::shortErrorStatus,
                       g_DataBase.Get(dbo::shortErrorStatus) & ~kShortControllerError, kDbNotify);
    }
}

// The new face is checked before the old one is torn down. A refused layout sets the display error
// and returns the frame rate still in force. Otherwise the face, the surfaces, the bus and the
// drivers are rebuilt in turn, and the stored sign size becomes the rounded size.
uint8_t CDisplay::BuildDisplayConfiguration(uint16_t height, uint16_t width, uint8_t bitsPerPixel) {
    const uint32_t id = g_DataBase.Get(dbo::brenModuleID);
    const ModuleTypeDescriptor& type = FindModuleType(id);

    // The new face is worked out first: a layout the sign cannot hold keeps the face in use.
    disp::face_config next{};
    next.face_index = 0;
    disp::SetConfigName(next.face_name, "primary");
    disp::SetConfigName(next.bus_name, "null");
    next.pixel_height = height;
    next.pixel_width = width;
    next.frame_rate = g_Render.frame_rate;
    next.module_type_id = uint16_t(id);
    next.colour_scheme = GetColourScheme(id);
    next.module_height = type.module_height;
    next.module_width = type.module_width;
    next.bits_per_pixel = bitsPerPixel;
    next.colour_planes = type.colour_planes;
    // Gives 1 or 2, taken from bit 1 of the module type's flags.
    next.colour_flag = uint8_t(1 + (type.flags >> 1 & 1));
    next.diag = &g_Diag5520;
    next.engine = &disp::g_RenderAdapter;
    uint32_t epldHeight = 0;
    uint32_t epldWidth = 0;
    bool fits = RoundFaceGeometry(next);
    if (fits) {
        epldHeight = next.pixel_height;
        epldWidth = next.pixel_width;
        // For this type the EPLD gets an extra eighth of the height and a fifth of the width,
        // using integer division: 48x120 becomes 54x144.
        if (id == kEnlargedEpldType) {
            epldHeight += epldHeight / 8;
            epldWidth += epldWidth / 5;
        }
        fits = FitsSign(next, epldHeight, epldWidth);
    }
    if (!fits) {
        DebugPrint("display configuration %ux%u refused\n", unsigned(height), unsigned(width));
        SetDisplayError(true);
        return g_Render.frame_rate;
    }
    FillLineLengths(next);
    SumModules(next);

    // Faces leave the core before they are closed. The count is then reset to 0, so that no old
    // face is reopened if the surface allocation below fails.
    for (uint32_t i = 0; i < faceCount_ && i < 2; ++i) {
        disp::g_DisplayCore.RemoveFace(&faces_[i]);
        faces_[i].Close();
    }
    faceCount_ = 0;
    disp::g_DisplayCore.RemoveBus(&displayBus_);
    displayBus_.Close();

    faceConfigs_[0] = next;
    const uint32_t h = next.pixel_height;
    const uint32_t w = next.pixel_width;
    // The surfaces take the rounded size, so that every reader of the face sees whole modules.
    const bool surfaces = g_Render.AllocateSurface(int32_t(h), int32_t(w), bitsPerPixel) &&
                          trialRender_.AllocateSurface(int32_t(h), int32_t(w), bitsPerPixel) &&
                          validationRender_.AllocateSurface(int32_t(h), int32_t(w), bitsPerPixel);
    // If any surface fails to allocate, the face count stays 0, no face opens and the sign driver
    // is not initialised, which raises the display error.
    if (surfaces) {
        g_Render.Surface().Fill(0);
        signMessage_.target_surface = &g_Render.Surface();
        trialMessage_.target_surface = &trialRender_.Surface();
        faceCount_ = 1;
    }

    displayBus_.Open("null", &disp::g_DisplayStream);
    disp::g_DisplayCore.AddBus(&displayBus_);
    g_DiagIndexRegistrar.Clear();
    for (uint32_t i = 0; i < faceCount_; ++i) {
        if (faces_[i].Open(&faceConfigs_[i])) {
            disp::g_DisplayCore.AddFace(&faces_[i]);
            RegisterPixelTestResults(i);
        }
    }

    g_DataBase.Set(dbo::vmsSignHeightPixels, h, kDbNotify);
    g_DataBase.Set(dbo::vmsSignWidthPixels, w, kDbNotify);

    // Created once: a rebuild must never replace a mutex another pass may hold.
    if (!mutexCreated_) {
        // Only a successful creation is remembered, so a creation that failed is tried again on
        // the next build.
        mutexCreated_ = os_mutex_create(&activateMutex_, "Activate Msg", TX_INHERIT) == OS_SUCCESS;
    }
    if (!tableMutexCreated_) {
        tableMutexCreated_ =
            os_mutex_create(&tableMutex_, "Message Table", TX_INHERIT) == OS_SUCCESS;
    }
    validationRender_.frame_rate = g_Render.frame_rate;
    previewRender_.frame_rate = g_Render.frame_rate;

    // The driver is made current before Init and is dropped when Init fails. The brightness and
    // send paths then do nothing until a later build succeeds. busy stays raised for the whole
    // time Init runs.
    currentDriver_ = signDriver_;
    bool programmed = false;
    if (signDriver_ != nullptr && surfaces) {
        signDriver_->busy = 1;
        programmed = signDriver_->Init(epldHeight, epldWidth, id);
    }
    if (!programmed) {
        SetDisplayError(true);
        currentDriver_ = nullptr;
    } else {
        SetDisplayError(false);
        signDriver_->SetMode(g_DataBase.Get(dbo::brenEnableRealTimePixelDiagnostics) != 0 ? 1 : 0);
        const uint32_t maxRate = signDriver_->GetMaxFrameRate();
        // A driver maximum of 0 is taken as no limit. A lower maximum brings the render rate down
        // to it.
        if (maxRate != 0 && maxRate < g_Render.frame_rate) {
            SetDisplayRate(maxRate);
        }
    }
    if (signDriver_ != nullptr) {
        signDriver_->busy = 0;
    }
    if (mirrorDriver_ != nullptr) {
        mirrorDriver_->Init(h, w, id);
    }

    if (surfaces) {
        signMessage_.SetWholeSignRectangles(g_Render.Surface().Width(),
                                            g_Render.Surface().Height());
    }
    // One bit per pixel, rounded up to whole bytes: 21x50 pixels is 1050 bits, which gives 132
    // bytes.
    frameBytes_ = (h * w + 7) / 8;
    // Runs after currentDriver_ is set, so that the new driver receives the current level.
    UpdateBrightness(false);
    frameState_ = g_DataBase.Get(dbo::displayTestMode) == 1 ? kBlankState : kTestPattern;
    colourCapability_ = type.colour_planes;
    DescribeSign();
    return g_Render.frame_rate;
}

// The stored size is cut to 16 bits before the build, and the build writes the rounded size back
// to the same objects.
void CDisplay::LoadDisplayConfiguration() {
    const uint32_t h = g_DataBase.Get(dbo::vmsSignHeightPixels);
    const uint32_t w = g_DataBase.Get(dbo::vmsSignWidthPixels);
    const uint32_t id = g_DataBase.Get(dbo::brenModuleID);
    BuildDisplayConfiguration(uint16_t(h), uint16_t(w), FindModuleType(id).bits_per_pixel);
    // Replaces the state the build just set: test mode 1 gives kNewMessage here, where the build
    // chose kBlankState.
    frameState_ = g_DataBase.Get(dbo::displayTestMode) == 1 ? kNewMessage : kTestPattern;
    if (panelRedraw != nullptr) {
        panelRedraw->RequestRedraw();
    }
    DescribeSign();
    ClearUnusedLineLengths();
}

// Zeroes in the store every line length at or beyond the face's module-line count, so that stale
// lengths do not count in a later build.
void CDisplay::ClearUnusedLineLengths() {
    for (uint32_t i = 0; i < disp::face_config::kMaxLines; ++i) {
        if (i + 1 > faceConfigs_[0].module_lines) {
            g_DataBase.Set(dbo::brenLineLength, 0, kDbNotify, i);
        }
    }
}

// The listed module types get scheme 4. Any other type gets 2 or 3, chosen by bit 0 of its flags.
uint8_t CDisplay::GetColourScheme(uint32_t moduleTypeId) {
    static constexpr uint16_t kColourTypes[] = {21,  22,  23,  24,  118, 154, 98,  99,
                                                100, 101, 169, 102, 103, 104, 105, 94,
                                                95,  96,  97,  172, 119, 155};
    for (uint16_t colour : kColourTypes) {
        if (colour == moduleTypeId) {
            return 4;
        }
    }
    return (FindModuleType(moduleTypeId).flags & 1) != 0 ? 2 : 3;
}

// Sign types 4 and 5 use a horizontal border of 610, and a vertical border of 229 when the
// vertical pitch is 44, otherwise 305. Type 4 also adds gaps between characters. Example: type 4,
// 14x50 pixels, 7x5 characters, both pitches 5. gv is 3 and gh is 18, so the width is
// 5*(50+18)+1220=1560 and the height is 70+915=985.
void CDisplay::ComputeSignDimensions() {
    const uint32_t type = g_DataBase.Get(dbo::dmsSignType);
    const int64_t h = g_DataBase.Get(dbo::vmsSignHeightPixels);
    const int64_t w = g_DataBase.Get(dbo::vmsSignWidthPixels);
    const int64_t ph = g_DataBase.Get(dbo::vmsHorizontalPitch);
    const int64_t pv = g_DataBase.Get(dbo::vmsVerticalPitch);
    const int64_t ch = g_DataBase.Get(dbo::vmsCharacterHeightPixels);
    const int64_t cw = g_DataBase.Get(dbo::vmsCharacterWidthPixels);
    const bool characterTypes = type == 4 || type == 5;
    const int64_t vertical = characterTypes ? (pv == 44 ? 229 : 305) : 305;
    const int64_t horizontal = characterTypes ? 610 : 305;
    g_DataBase.Set(dbo::dmsVerticalBorder, uint32_t(vertical), kDbNotify);
    g_DataBase.Set(dbo::dmsHorizontalBorder, uint32_t(horizontal), kDbNotify);
    int64_t gv = 2;
    int64_t gh = 2;
    if (characterTypes && ch != 0) {
        gv = h / ch + 1;
    }
    if (type == 4 && cw != 0) {
        gh = (w / cw) * 2 - 2;
    }
    const int64_t signWidth = type == 4 ? ph * (w + gh) + 2 * horizontal : ph * w + 2 * horizontal;
    const int64_t signHeight = pv * h + gv * vertical;
    // The objects hold 16 bits.
    auto clamp = [](int64_t v) { return uint32_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
    g_DataBase.Set(dbo::dmsSignWidth, clamp(signWidth), kDbNotify);
    g_DataBase.Set(dbo::dmsSignHeight, clamp(signHeight), kDbNotify);
}

// The permanent-message priority is set again on every feature change, while the compatibility
// work runs only when bit 0x20 differs from the value remembered.
void CDisplay::OnSpecialFeatureChange() {
    const uint32_t features = g_DataBase.Get(dbo::brenSpecialFeatureSet);
    // The run-time priority of permanent message 1.
    g_DataBase.Set(dbo::dmsMessageRunTimePriorityPermanent, (features & 0x2) != 0 ? 50 : 255,
                   kDbNotify);
    ApplyCompatibilityMode();
}

// Compares against the last bit applied, so that the fonts and the community entry change only
// when the bit flips.
void CDisplay::ApplyCompatibilityMode() {
    const uint32_t bit = g_DataBase.Get(dbo::brenSpecialFeatureSet) & 0x20;
    if (bit == compatibilityBit_) {
        return;
    }
    ReloadDefaultFonts();
    static const char kCommunity[] = "tamsol";
    g_DataBase.SetText(dbo::communityNameUser, kCommunity, sizeof kCommunity - 1, kDbNotify, 0);
    // Entry 0 gets an access mask of all ones while the bit is set and 0 when it is clear.
    g_DataBase.Set(dbo::communityNameAccessMask, bit != 0 ? 0xFFFFFFFFu : 0, kDbNotify, 0);
    compatibilityBit_ = bit;
}

// Display supervision is stopped around the font reload. The reload itself is skipped when no
// default-font hook is set.
void CDisplay::ReloadDefaultFonts() {
    Post(kLetterDisplaySupervisionStop);
    if (const auto fonts = db_default_hooks().defaultFonts) {
        fonts(g_DataBase);
    }
    Post(kLetterDisplaySupervisionStart);
}

void CDisplay::OnStationAddressChange() {
    if (linkAddressing != nullptr) {
        // Only the low 8 bits of the stored address go to every link.
        linkAddressing->SetPmppAddressAll(g_DataBase.Get(dbo::brenhdlcAddress) & 0xFF);
    }
}
