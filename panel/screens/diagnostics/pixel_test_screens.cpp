/*
 * Registers five diagnostic pixel-test screens with the class factory and implements them. The
 * activation screen writes the run-test value to pixelTestActivation; its confirm entry carries
 * the results screen's menu id. The results screen shows a wait line while that value is set. The
 * picture screen converts the host's failure frame to a bitmap and places it on the 240x64 panel
 * with a frame. The failure list loads up to 500 rows from the store's failure table and pages
 * them itself. The clear screen posts a letter. Under menu 143 the picture, list and clear screens
 * are offered only when failures or the pixel error bit exist.
 */
#include "panel/screens/diagnostics/pixel_test_screens.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "display/display.h"
#include "panel/framework/class_factory.h"
#include "panel/framework/page_arrows.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "runtime/debug_print.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"
#include "store/object_ids.h"

namespace {

// Bit of shortErrorStatus that decides whether the clear screen is offered under the system-errors
// menu; 0x20 is bit 5.
constexpr uint32_t kPixelErrorBit = 0x20;
// Parent menu id under which the picture, list and clear screens are offered only when there is
// something to show.
constexpr int kSystemErrorsId = 143;
constexpr int kResultsId = CLCD_PixelTestResults::kMenuId;
constexpr int kFailureListId = CLCD_PixelTestResultsList::kMenuId;
// Pixel value passed to the device's rectangle calls to light the frame.
constexpr uint8_t kOn = 1;

// Read from the store on each call, so every screen sees a new test's count without reloading.
uint32_t FailureRows() {
    return CMenuItem::Store().Get(dbo::dmsPixelFailureTestRows);
}

// True only when the screen has a parent and that parent is the system-errors menu; screens placed
// anywhere else are never filtered.
bool UnderSystemErrors(const CMenuItem* screen) {
    return screen->parent != nullptr && screen->parent->menuId == kSystemErrorsId;
}

// One descriptor per screen class; each is built through CreateSingleScreen for its class type.
const MenuClassDescriptor kPixelTestScreensClasses[] = {
    {CLCD_PixelTestActivation::kClassType, 0, 0, &CreateSingleScreen<CLCD_PixelTestActivation>},
    {CLCD_PixelTestResults::kClassType, 0, 0, &CreateSingleScreen<CLCD_PixelTestResults>},
    {CLCD_PixelTestResultsBitmap::kClassType, 0, 0,
     &CreateSingleScreen<CLCD_PixelTestResultsBitmap>},
    {CLCD_PixelTestResultsList::kClassType, 0, 0, &CreateSingleScreen<CLCD_PixelTestResultsList>},
    {CLCD_PixelTestResultsClear::kClassType, 0, 0, &CreateSingleScreen<CLCD_PixelTestResultsClear>},
};

// Runs once during static initialisation; the factory gets each descriptor's address, which stays
// valid because the array has static storage.
[[maybe_unused]] const bool kPixelTestScreensRegistered = [] {
    for (const MenuClassDescriptor& descriptor : kPixelTestScreensClasses) {
        class_factory::Register(&descriptor);
    }
    return true;
}();

// A horizontal or vertical line of the frame, only where it lies on the panel.
void FrameLine(CLCD* device, int x1, int y1, int x2, int y2) {
    using Bitmap = CLCD_PixelTestResultsBitmap;
    // The whole line is skipped, not just its off-panel part, when any end lies off the panel.
    // Callers clamp the far end first, so mostly edges at -1 are dropped: with top 0 the top edge
    // at y -1 is not drawn.
    if (x1 < 0 || y1 < 0 || x2 >= Bitmap::kPanelWidth || y2 >= Bitmap::kPanelHeight) {
        return;
    }
    // After the check every coordinate lies in 0..239 or 0..63, so the uint8_t casts keep the
    // values.
    device->FillRectangle(kOn, uint8_t(x1), uint8_t(y1), uint8_t(x2), uint8_t(y2));
}

// Only a result other than kBitmapDone is logged; drawing continues either way.
void ReportRefused(uint32_t result) {
    if (result != CLCD::kBitmapDone) {
        DebugPrint("LCD Error:%d\n", int(result));
    }
}

}  // namespace

// Activation.

CLCD_PixelTestActivation::CLCD_PixelTestActivation() : CLCD_SimpleMenuBase(kMenuId) {
    englishTitle = "PIXEL TEST ACTIVATION";
    frenchTitle = "ACTIVATION DU TEST DE PIXELS";
    // Confirm carries value 1 and the results menu id; cancel carries zeros.
    confirm_ = {1, kResultsId, "CONFIRM", "CONFIRMER"};
    cancel_ = {0, 0, "CANCEL", "ANNULER"};
    AddEntry(&confirm_);
    AddEntry(&cancel_);
}

void CLCD_PixelTestActivation::OnSelect(PanelHost* /*manager*/, const SimpleMenuEntry* entry) {
    // Only confirm writes the store. Writing kRunTest is what makes the results screen show its
    // wait text, through HasCustomContent.
    if (entry == &confirm_) {
        CMenuItem::Store().Set(dbo::pixelTestActivation, kRunTest, kDbNotify);
    }
}

// Results list.

CLCD_PixelTestResults::CLCD_PixelTestResults() : CLCD_MenuItemEx(kMenuId) {
    englishTitle = "PIXEL TEST RESULTS";
    frenchTitle = "RESULTAT DU TEST DE PIXELS";
}

// Returns 1 while pixelTestActivation still holds kRunTest, and 0 once the value changes.
int CLCD_PixelTestResults::HasCustomContent(PanelHost* /*manager*/) {
    return CMenuItem::Store().Get(dbo::pixelTestActivation) == CLCD_PixelTestActivation::kRunTest
               ? 1
               : 0;
}

void CLCD_PixelTestResults::DrawCustomContent(PanelHost* manager, CLCD* device, int firstRow,
                                              int column) {
    device->PrintField(
        firstRow, column, CLCD::kLeft, "%s",
        PanelText(manager->French(), "RUNNING... PLEASE WAIT", "EN COURS D'EXECUTION..."));
    // The rows under the wait text are cleared once each time the screen switches from the list to
    // the wait text. DrawList resets the flag, so a later test clears them again. With firstRow 2
    // and perPage 4, rows 3 to 5 are cleared.
    if (!waitShown_) {
        // A test started while the list was shown.
        for (int row = firstRow + 1; row < firstRow + int(perPage); ++row) {
            device->ClearLineFrom(row, column);
        }
        waitShown_ = true;
    }
}

void CLCD_PixelTestResults::DrawList(PanelHost* manager, CLCD* device, int firstRow, int column) {
    // Records that the list is on screen, so a following wait text knows to clear its rows.
    waitShown_ = false;
    CLCD_MenuItemEx::DrawList(manager, device, firstRow, column);
}

// Picture.

CLCD_PixelTestResultsBitmap::CLCD_PixelTestResultsBitmap() : CMenuItem(kMenuId) {
    englishTitle = "PIXEL TEST RESULTS BITMAP";
    frenchTitle = "AFFICHAGE DU RESULTAT GRAPHIQUE";
}

void CLCD_PixelTestResultsBitmap::ApplySettings(const MenuInstanceSettings& settings) {
    // Zero or negative modes are stored as 0; positive ones are cut to uint8_t.
    mode = settings.mode > 0 ? uint8_t(settings.mode) : 0;
}

bool CLCD_PixelTestResultsBitmap::IsAvailable(PanelHost* manager) {
    if (!CMenuItem::IsAvailable(manager)) {
        return false;
    }
    // Outside the system-errors menu the screen is always offered; under it, only while at least
    // one failure row is recorded.
    return !UnderSystemErrors(this) || FailureRows() >= 1;
}

int CLCD_PixelTestResultsBitmap::HandleKey(PanelHost* manager, KeyEvent* event) {
    // Enter opens the failure list only when failures exist. With none, and for every other key, 0
    // is returned.
    if (key::Code(*event) == key::kEnter && FailureRows() >= 1) {
        manager->GotoMenu(kFailureListId, this, false);
        return 1;
    }
    return 0;
}

void CLCD_PixelTestResultsBitmap::Draw(PanelHost* manager, CLCD* device, int level) {
    // Nothing is drawn for a missing host or device or for kRedrawNone. The title is drawn only on
    // a full redraw; the count and picture are drawn on the other levels.
    if (manager == nullptr || device == nullptr || level == kRedrawNone) {
        return;
    }
    const bool f = manager->French();
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(f));
    }
    const uint32_t rows = FailureRows();
    if (rows == 0) {
        device->PrintLine(8, CLCD::kCentred, "%s", PanelText(f, "NO ERRORS!", "AUCUNE ERREUR"));
    } else {
        // The count line is rewritten on every draw, so a changed count shows without a full
        // redraw.
        device->PrintLine(8, CLCD::kCentred, f ? "%d ERREURS" : "%d ERRORS!", int(rows));
    }
    // Signs taller than kMaxSignHeight get a message on row 4 instead of the picture; the count is
    // still shown.
    if (CMenuItem::Store().Get(dbo::vmsSignHeightPixels) > kMaxSignHeight) {
        device->PrintLine(4, CLCD::kCentred, "%s",
                          PanelText(f, "TOO LARGE TO DISPLAY", "PANNEAU TROP LARGE"));
        return;
    }
    DrawPicture(manager, device);
}

void CLCD_PixelTestResultsBitmap::DrawPicture(PanelHost* manager, CLCD* device) {
    const PanelPixelTestView view = manager->PixelTest();
    const uint8_t* image = nullptr;
    // Nothing is drawn when the host has no failure frame or Convert rejects it. On success, image
    // is read row by row with BytesPerRow bytes per row.
    if (view.failures == nullptr || !converter_.Convert(view.failures, &image)) {
        return;
    }
    // Start of picture row y.
    const auto row = [&](int y) { return image + size_t(y) * converter_.BytesPerRow(); };
    // The driver size is clamped to 0xFFFF before the int cast. It decides the centring and which
    // of the three layouts is used, while the sign size decides where the frame's far edges go.
    const int h = int(std::min<uint32_t>(view.driverHeight, 0xFFFF));
    const int w = int(std::min<uint32_t>(view.driverWidth, 0xFFFF));
    const int signHeight = int(CMenuItem::Store().Get(dbo::vmsSignHeightPixels));
    const int signWidth = int(CMenuItem::Store().Get(dbo::vmsSignWidthPixels));
    // The picture holds the failure frame's pixels, no more.
    const int height = std::min(signHeight, int(converter_.Height()));
    const int width = std::min(signWidth, int(converter_.Width()));
    // Centred vertically when the driver fits: h 16 gives top (64-16)/2 = 24. Taller drivers start
    // at row 0.
    const int top = h <= kPanelHeight ? (kPanelHeight - h) / 2 : 0;
    // Rows below the panel are not drawn.
    const int shownRows = std::max(0, std::min(height, kPanelHeight - top));
    // Neither frame nor picture is drawn when no row or column would be shown.
    if (shownRows == 0 || width == 0) {
        return;
    }
    // The bottom edge sits one row under the sign: top 24 and sign height 16 put it on row 40.
    const int bottom = top + signHeight;
    // Narrower than the panel: centred horizontally with all four edges. For example, w 96 gives
    // left 72, and a sign width of 96 gives right 168.
    if (w < kPanelWidth) {
        const int left = (kPanelWidth - w) / 2;
        const int right = left + signWidth;
        // One rectangle call when the whole frame fits. Otherwise each edge goes through FrameLine
        // after its far end is clamped, and edges at -1 are dropped.
        if (left >= 1 && top >= 1 && right < kPanelWidth && bottom < kPanelHeight) {
            device->DrawRectangle(kOn, uint8_t(left - 1), uint8_t(top - 1), uint8_t(right),
                                  uint8_t(bottom));
        } else {
            FrameLine(device, left - 1, top - 1, std::min(right, kPanelWidth - 1), top - 1);
            FrameLine(device, left - 1, bottom, std::min(right, kPanelWidth - 1), bottom);
            FrameLine(device, left - 1, top, left - 1, std::min(bottom, kPanelHeight - 1));
            FrameLine(device, right, top, right, std::min(bottom, kPanelHeight - 1));
        }
        // Columns past the panel's right edge are cut.
        const int shownWidth = std::min(width, kPanelWidth - left);
        // A single Bitmap call when the whole picture fits. Otherwise there is one call per shown
        // row, each one row tall and shownWidth wide, starting at that row's address so the source
        // stride stays BytesPerRow.
        if (shownWidth == width && shownRows == height) {
            ReportRefused(device->Bitmap(left, top, width, height, image));
        } else {
            for (int y = 0; y < shownRows; ++y) {
                ReportRefused(device->Bitmap(left, top + y, shownWidth, 1, row(y)));
            }
        }
        return;
    }
    // Exactly as wide as the panel: the picture starts at column 0, so only the top and bottom
    // edges are drawn.
    if (w == kPanelWidth) {
        FrameLine(device, 0, top - 1, kPanelWidth - 1, top - 1);
        FrameLine(device, 0, bottom, kPanelWidth - 1, bottom);
        const int shownWidth = std::min(width, kPanelWidth);
        if (shownWidth == width && shownRows == height) {
            ReportRefused(device->Bitmap(0, top, width, height, image));
        } else {
            for (int y = 0; y < shownRows; ++y) {
                ReportRefused(device->Bitmap(0, top + y, shownWidth, 1, row(y)));
            }
        }
        return;
    }
    // Wider than the panel: the left part of the sign.
    FrameLine(device, 1, top - 1, kPanelWidth - 1, top - 1);
    FrameLine(device, 1, bottom, kPanelWidth - 1, bottom);
    // Column 0 holds the left edge, so the picture starts at column 1 and shows at most 239
    // columns. No right edge is drawn, since the sign goes on past the panel.
    FrameLine(device, 0, std::max(top - 1, 0), 0, std::min(bottom, kPanelHeight - 1));
    const int shownWidth = std::min(width, kPanelWidth - 1);
    // Always drawn row by row here, because the width is cut.
    for (int y = 0; y < shownRows; ++y) {
        ReportRefused(device->Bitmap(1, top + y, shownWidth, 1, row(y)));
    }
}

// Failure list.

CLCD_PixelTestResultsList::CLCD_PixelTestResultsList() : CLCD_SimpleMenuBase(kMenuId) {
    englishTitle = "PIXEL TEST RESULTS LIST";
    frenchTitle = "AFFICHAGE DU RESULTAT EN LISTE";
    // Selecting an entry does not navigate, and numbering runs on across pages.
    navigateOnSelect = 0;
    continuousNumbering = 1;
}

void CLCD_PixelTestResultsList::ApplySettings(const MenuInstanceSettings& settings) {
    mode = settings.mode > 0 ? uint8_t(settings.mode) : 0;
}

bool CLCD_PixelTestResultsList::IsAvailable(PanelHost* manager) {
    if (!CMenuItem::IsAvailable(manager)) {
        return false;
    }
    // Same rule as the picture screen: under the system-errors menu, only while failures exist.
    return !UnderSystemErrors(this) || FailureRows() >= 1;
}

void CLCD_PixelTestResultsList::Init(PanelHost* manager) {
    CLCD_SimpleMenuBase::Init(manager);
    // The entries are rebuilt from the store on each Init, and the list starts back on its first
    // page.
    ClearEntries();
    listPage_ = 0;
    rowsLoaded_ = 0;
    // At most kMaxRows rows are loaded. With none, a single NO ERROR entry with value 0 is loaded,
    // so Draw shows one line and DrawEntryExtra adds no kind.
    const uint32_t n = std::min(FailureRows(), kMaxRows);
    if (n == 0) {
        entries_[0] = {0, 0, "NO ERROR", "AUCUNE ERREUR"};
        rowsLoaded_ = 1;
        return;
    }
    const PanelPixelTestView view = manager->PixelTest();
    // The pixel test's rows of the failure table.
    const uint32_t first = CDisplay::kFailureRows * (CDisplay::kTestDetection - 1);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t column = CMenuItem::Store().Get(dbo::pixelFailureXLocation, first + i);
        const uint32_t row = CMenuItem::Store().Get(dbo::pixelFailureYLocation, first + i);
        // Without a module size every pixel reads as module 1.
        const uint32_t moduleColumn =
            view.moduleWidth == 0 || column == 0 ? 1 : (column - 1) / view.moduleWidth + 1;
        const uint32_t moduleRow =
            view.moduleHeight == 0 || row == 0 ? 1 : (row - 1) / view.moduleHeight + 1;
        // snprintf cuts the text at kTextSize-1 characters. The same buffer serves both languages.
        std::snprintf(texts_[i], kTextSize, "[%d,%d] module:[%d,%d]", int(column), int(row),
                      int(moduleColumn), int(moduleRow));
        // The entry's value holds the failure status, which DrawEntryExtra turns into a kind.
        entries_[i] = {CMenuItem::Store().Get(dbo::pixelFailureStatus, first + i), 0, texts_[i],
                       texts_[i]};
    }
    rowsLoaded_ = n;
}

void CLCD_PixelTestResultsList::Draw(PanelHost* manager, CLCD* device, int level) {
    // Every level except kRedrawNone redraws the whole page: title, kPerPage rows and the arrows.
    if (level == kRedrawNone) {
        return;
    }
    const bool f = manager->French();
    device->PrintLinePadded(1, CLCD::kCentred, "%s", Title(f));
    for (uint32_t i = 0; i < kPerPage; ++i) {
        const int row = int(i) + 2;
        // Index into all loaded rows. With kPerPage 4, page 2 row 1 is index 9, shown as number
        // 10.
        const uint32_t index = i + kPerPage * listPage_;
        // Slots past the last loaded row are cleared, so a short last page leaves no old text.
        if (index >= rowsLoaded_) {
            device->ClearLineFrom(row, 1);
            continue;
        }
        device->PrintField(row, 1, CLCD::kLeft, "%d) %s", int(index + 1), entries_[index].Text(f));
        DrawEntryExtra(manager, device, index, row, CLCD::kRight);
    }
    // The arrows show whether earlier or later pages exist.
    DrawPageArrows(device, listPage_ > 0, listPage_ < LastPage());
}

void CLCD_PixelTestResultsList::DrawEntryExtra(PanelHost* manager, CLCD* device, uint32_t index,
                                               int row, int justification) {
    const SimpleMenuEntry* entry = Loaded(index);
    // No kind is printed past the loaded rows or for value 0, as with the NO ERROR entry.
    if (entry == nullptr || entry->value == 0) {
        return;
    }
    const bool f = manager->French();
    const char* text = nullptr;
    // Status 4, 6 and 20 print as stuck off, 5 and 7 as stuck on, and any other non-zero value as
    // unknown.
    switch (entry->value) {
        case 4:
        case 6:
        case 20:
            text = PanelText(f, "STUCK OFF", "TOUJOURS ETEINTE");
            break;
        case 5:
        case 7:
            text = PanelText(f, "STUCK ON", "TOUJOURS ALLUMEE");
            break;
        default:
            text = PanelText(f, "UNKNOWN ERROR", "ERREUR INCONNUE");
            break;
    }
    device->PrintLine(row, justification, "%s", text);
}

int CLCD_PixelTestResultsList::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    // Paging keys keep listPage_ within 0..LastPage. At either end the page stays the same and no
    // redraw is requested, but the key still counts as handled.
    uint32_t page = listPage_;
    switch (k) {
        case key::kUp:
        case key::kPageUp:
            page = page > 0 ? page - 1 : 0;
            break;
        case key::kDown:
        case key::kPageDown:
            page = page < LastPage() ? page + 1 : page;
            break;
        case key::kHome:
            page = 0;
            break;
        case key::kEnd:
            page = LastPage();
            break;
        // Keys '1' to '6' are reported as handled; any other key returns 0.
        default:
            // Choosing a failure leads nowhere.
            return k >= '1' && k <= '6' ? 1 : 0;
    }
    // A partial redraw is requested only when the page actually changed.
    if (page != listPage_) {
        listPage_ = page;
        manager->RequestRedraw(kRedrawPartial);
    }
    return 1;
}

// Clear.

CLCD_PixelTestResultsClear::CLCD_PixelTestResultsClear() : CLCD_SimpleMenuBase(kMenuId) {
    englishTitle = "CLEAR PIXEL TEST RESULTS";
    frenchTitle = "EFFACER LE RESULTAT DU TEST DE PIXEL";
    // Confirm carries value 1 and no menu id; only OnSelect acts on it.
    confirm_ = {1, 0, "CONFIRM", "CONFIRMER"};
    cancel_ = {0, 0, "CANCEL", "ANNULER"};
    AddEntry(&confirm_);
    AddEntry(&cancel_);
}

void CLCD_PixelTestResultsClear::ApplySettings(const MenuInstanceSettings& settings) {
    mode = settings.mode > 0 ? uint8_t(settings.mode) : 0;
}

bool CLCD_PixelTestResultsClear::IsAvailable(PanelHost* manager) {
    if (!CMenuItem::IsAvailable(manager)) {
        return false;
    }
    // Under the system-errors menu this screen depends on bit 0x20 of shortErrorStatus, not on the
    // failure row count.
    return !UnderSystemErrors(this) ||
           (CMenuItem::Store().Get(dbo::shortErrorStatus) & kPixelErrorBit) != 0;
}

void CLCD_PixelTestResultsClear::OnSelect(PanelHost* /*manager*/, const SimpleMenuEntry* entry) {
    if (entry == &confirm_) {
        // Confirm only posts kLetterClearPixelTestRows; the screen itself changes nothing in the
        // store.
        g_PostOffice.PostLetter(kLetterClearPixelTestRows);
    }
}
