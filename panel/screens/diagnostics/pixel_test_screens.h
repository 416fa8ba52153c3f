#pragma once
// The pixel-test screens: the activation (runs a test, then shows the results list), the results
// list (children: the picture, the failure list, the clear screen; "RUNNING... PLEASE WAIT"
// while the test runs), the picture of the sign with the failed pixels lit, the list of the
// failures (position, module, kind) and the clear screen. The picture and the failure list are
// also offered under "*** SYSTEM ERRORS ***" while failures exist, the clear screen while the
// pixel error bit is set.

#include <cstdint>

#include "panel/framework/menu_item_ex.h"
#include "panel/framework/simple_menu_base.h"
#include "panel/link/frame_to_bitmap.h"

class CLCD_PixelTestActivation : public CLCD_SimpleMenuBase {
public:
    static constexpr uint32_t kClassType = 27;
    static constexpr int kMenuId = 8;
    // pixelTestActivation: run a test (and running).
    static constexpr uint32_t kRunTest = 3;

    CLCD_PixelTestActivation();
    void OnSelect(PanelHost* manager, const SimpleMenuEntry* entry) override;

private:
    SimpleMenuEntry confirm_;
    SimpleMenuEntry cancel_;
};

class CLCD_PixelTestResults : public CLCD_MenuItemEx {
public:
    static constexpr uint32_t kClassType = 28;
    static constexpr int kMenuId = 9;

    CLCD_PixelTestResults();
    int HasCustomContent(PanelHost* manager) override;
    void DrawCustomContent(PanelHost* manager, CLCD* device, int firstRow, int column) override;
    void DrawList(PanelHost* manager, CLCD* device, int firstRow, int column) override;

private:
    // The wait text is up: the list's rows below it are cleared already.
    bool waitShown_ = false;
};

class CLCD_PixelTestResultsBitmap : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 29;
    static constexpr int kMenuId = 10;
    // Panel size in pixels, and the tallest sign drawn.
    static constexpr int kPanelWidth = 240;
    static constexpr int kPanelHeight = 64;
    static constexpr uint32_t kMaxSignHeight = 64;

    CLCD_PixelTestResultsBitmap();
    bool IsAvailable(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
    void ApplySettings(const MenuInstanceSettings& settings) override;

    // The picture of the failures at its place on the panel (title and count not included).
    void DrawPicture(PanelHost* manager, CLCD* device);

    uint8_t mode = 0;

private:
    frame_to_bitmap converter_;
};

class CLCD_PixelTestResultsList : public CLCD_SimpleMenuBase {
public:
    static constexpr uint32_t kClassType = 30;
    static constexpr int kMenuId = 11;
    static constexpr uint32_t kMaxRows = 500;
    static constexpr uint32_t kTextSize = 30;

    CLCD_PixelTestResultsList();
    // Loads the entries from the failure table.
    void Init(PanelHost* manager) override;
    bool IsAvailable(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
    void DrawEntryExtra(PanelHost* manager, CLCD* device, uint32_t index, int row,
                        int justification) override;
    void ApplySettings(const MenuInstanceSettings& settings) override;

    // Rows loaded, and one entry (null past them).
    uint32_t RowsLoaded() const { return rowsLoaded_; }
    const SimpleMenuEntry* Loaded(uint32_t index) const {
        return index < rowsLoaded_ ? &entries_[index] : nullptr;
    }
    uint32_t ListPage() const { return listPage_; }

    uint8_t mode = 0;

private:
    uint32_t LastPage() const { return rowsLoaded_ == 0 ? 0 : (rowsLoaded_ - 1) / kPerPage; }

    SimpleMenuEntry entries_[kMaxRows];
    char texts_[kMaxRows][kTextSize] = {};
    uint32_t rowsLoaded_ = 0;
    // The base holds 100 entries: the list pages its own 500.
    uint32_t listPage_ = 0;
};

class CLCD_PixelTestResultsClear : public CLCD_SimpleMenuBase {
public:
    static constexpr uint32_t kClassType = 31;
    static constexpr int kMenuId = 12;

    CLCD_PixelTestResultsClear();
    bool IsAvailable(PanelHost* manager) override;
    void OnSelect(PanelHost* manager, const SimpleMenuEntry* entry) override;
    void ApplySettings(const MenuInstanceSettings& settings) override;

    uint8_t mode = 0;

private:
    SimpleMenuEntry confirm_;
    SimpleMenuEntry cancel_;
};
