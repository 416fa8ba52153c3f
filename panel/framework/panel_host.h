#pragma once
// PanelHost: what a screen needs of the panel it runs on: the LCD, navigation and redraws, the
// edit cursor and the entry fields, the login, the message being edited and the message to
// activate, and the few readings of the sign beyond the object store. The panel manager
// implements it; screens and their bases see only this.

#include <cstddef>
#include <cstdint>

#include "panel/framework/key_event.h"
#include "panel/framework/message_edit_record.h"
#include "panel/link/status_icons.h"
#include "platform/kernel/tx_api.h"

class CLCD;
class CMenuItem;

namespace disp {
class frame;
}

// The last pixel test as the pixel-test screens read it.
struct PanelPixelTestView {
    // One pixel per sign pixel, not 0 where a pixel failed; null: none.
    const disp::frame* failures = nullptr;
    uint32_t moduleWidth = 0;
    uint32_t moduleHeight = 0;
    // The size the display task's panel driver reports.
    uint32_t driverWidth = 0;
    uint32_t driverHeight = 0;
};

// The module type of the sign as the status screens read it.
struct PanelModuleKind {
    // 2 tri-colour, 3 full colour, else monochrome.
    uint8_t colourType = 1;
    // Non-zero: the "TBSC" kind; bit 0: pixel tests supported.
    uint8_t flags = 0;
};

class PanelHost {
public:
    // Control modes (dmsControlMode).
    static constexpr uint32_t kModeLocal = 2;
    static constexpr uint32_t kModeCentral = 4;
    static constexpr uint32_t kModeCentralOverride = 5;

    // Menu ids the screens and the manager go to.
    static constexpr int kStartScreenId = 1;
    static constexpr int kStatusScreenId = 2;
    static constexpr int kMainMenuId = 3;
    static constexpr int kMessageControlId = 21;
    static constexpr int kRunOptionsId = 23;
    static constexpr int kEditorId = 28;

    static constexpr uint16_t kNoDurationLimit = 65535;

    virtual ~PanelHost() = default;

    virtual bool French() const = 0;
    virtual CLCD& Device() = 0;
    // The mutex of the sign mirror's drawing on the panel (null until the panel is open).
    virtual TX_MUTEX* DisplayMutex() = 0;

    // Navigation and redraw.
    virtual CMenuItem* FindMenu(int id, CMenuItem* from = nullptr) const = 0;
    // 1 when a screen was entered.
    virtual int GotoMenu(int id, CMenuItem* from, bool resume = false) = 0;
    virtual void RequestRedraw(int level) = 0;

    // The edit cursor; a negative row or column keeps the current one.
    virtual void SetEditCursor(bool shown, int row, int column) = 0;
    virtual void MoveEditCursor(int row, int column) = 0;
    virtual int EditCursorColumn() const = 0;

    // Entry and field services (1 when the key was used).
    virtual int EditText(char* text, size_t capacity, const KeyEvent* event) = 0;
    virtual int EditNumber(uint32_t* value, uint32_t maximum, const KeyEvent* event, bool wrap) = 0;
    virtual void DrawNumber(int row, int column, int32_t value, int width, bool placeCursor) = 0;
    virtual void DrawDecimal(int row, int column, int32_t integer, int integerDigits,
                             int32_t fraction, int fractionDigits, bool pointTyped,
                             bool placeCursor) = 0;
    virtual void DrawTextBox(int row, int column, const char* text, int width, int rows,
                             bool placeCursor) = 0;

    // Login.
    virtual int LoginLevel() const = 0;
    virtual uint32_t Rights() const = 0;
    virtual int ApplyLogin(int level) = 0;
    virtual void Logout() = 0;

    // Message services: the pending message as the panel's activation request (1 for a known
    // memory type); 1 when the sign shows that message now; the edit record stored into its
    // changeable message (1 saved and valid, then pending).
    virtual int ActivatePendingMessage(uint16_t duration) = 0;
    virtual int IsMessageRunning(uint32_t memoryType, uint32_t number) const = 0;
    virtual int SaveEditedMessage() = 0;

    // Readings of the sign beyond the object store.
    // The module type with the id (brenModuleID): monochrome without pixel tests when unknown.
    virtual PanelModuleKind ModuleKind(uint32_t moduleId) const = 0;
    // Percentage of the active flash journal in use (0 when unknown).
    virtual int FlashUsagePercent() const = 0;
    // The modem's signal text in the language; false: no reading.
    virtual bool ModemSignalText(bool french, char* text, size_t capacity) const = 0;
    // The last pixel test's failures and geometry.
    virtual PanelPixelTestView PixelTest() const = 0;
    // The display's colour of the colour test pattern: set it (nothing without a display), and
    // its present value (left as it is without a display).
    virtual void SetTestColour(uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual void TestColour(uint8_t* red, uint8_t* green, uint8_t* blue) const = 0;

    void SetPendingMessage(uint32_t memoryType, uint32_t number) {
        pending.memoryType = memoryType;
        pending.messageNumber = number;
    }

    // State the screens read and set.
    uint8_t keypadRight = 0;
    uint8_t multiTapIndex = 0;
    uint8_t injectedKey = 0;
    // The status icons shown.
    uint8_t statusIconSet = PanelStatusIcons::kAll;
    uint8_t refreshPeriod = 0;
    // Which part of the sign the display task mirrors on the panel (0 none, 1 left, 2 right),
    // under the display mutex.
    uint8_t signMirrorPart = 0;
    // The message being edited and the message to activate.
    MessageEditRecord editRecord;
    PendingMessage pending;
};
