#pragma once
// CMenuItem: the root of every panel screen. The panel manager builds one instance per row of
// the menu build table (class_factory), wires them into the menu tree, keeps one current, gives
// it the key events and lets it draw itself once per service pass at the requested redraw level:
// 0 nothing asked (a screen may still animate), 1 full (the manager has just cleared the
// screen), 2 partial (only what changed). A screen's life: built once; Init on each fresh
// entry, OnEnter after Init (or after the resume key), HandleKey for each key while current,
// Draw every pass while current, OnLeave before another screen becomes current.

#include <cstdint>

#include "panel/framework/key_event.h"
#include "panel/framework/panel_store.h"

class CLCD;
class PanelHost;
class PanelSign;
struct letter_s;

// What the menu tree's set-up gives some screens besides titles, rights and refresh periods: the
// message lists' action word, target screen and highest number, the pixel-test result screens'
// mode, a line-length screen's line, a communication-port screen's port. -1 (or null) where the
// row gives none.
struct MenuInstanceSettings {
    const char* actionEnglish = nullptr;
    const char* actionFrench = nullptr;
    int32_t target = -1;
    int32_t highest = -1;
    int32_t mode = -1;
    int32_t lineIndex = -1;
    int32_t port = -1;
};

// The text in the panel's language.
inline const char* PanelText(bool french, const char* english, const char* inFrench) {
    return french ? inFrench : english;
}

class CMenuItem {
public:
    static constexpr int kRedrawNone = 0;
    static constexpr int kRedrawFull = 1;
    static constexpr int kRedrawPartial = 2;
    // The insufficient-rights screen.
    static constexpr int kInsufficientRightsId = -1;

    CMenuItem() = default;
    explicit CMenuItem(int id) : menuId(id) {}
    CMenuItem(const CMenuItem&) = delete;
    CMenuItem& operator=(const CMenuItem&) = delete;
    virtual ~CMenuItem() = default;

    // Called when the screen is entered anew.
    virtual void Init(PanelHost* /*manager*/) {}
    // Copies the refresh period into the manager and clears its keypad-Right flag.
    virtual void OnEnter(PanelHost* manager);
    // Sets the manager's refresh period to 0.
    virtual void OnLeave(PanelHost* manager, int enteringId);
    // Non-zero when the key was consumed.
    virtual int HandleKey(PanelHost* manager, KeyEvent* event) = 0;
    virtual void Draw(PanelHost* manager, CLCD* device, int level) = 0;
    // The user holds every right the screen requires.
    virtual bool IsAvailable(PanelHost* manager);
    // A letter for the panel peripheral.
    virtual void OnPanelMessage(const letter_s& /*letter*/) {}
    // List screens call it after writing the screen's line (justification 4, right-aligned),
    // so that the screen can show its current value there.
    virtual void DrawInList(PanelHost* /*manager*/, CLCD* /*device*/, int /*row*/,
                            int /*justification*/) {}
    // The set-up's instance settings; screens without any ignore them.
    virtual void ApplySettings(const MenuInstanceSettings& /*settings*/) {}

    // The object store and the sign every screen reaches. The wiring hands them over; null
    // (and until then) the controller's own database and display task.
    static PanelStore& Store();
    static PanelSign& Sign();
    static void UseStore(PanelStore* store);
    static void UseSign(PanelSign* sign);

    // The title in the panel's language.
    const char* Title(bool french) const { return french ? frenchTitle : englishTitle; }

    int menuId = 0;
    const char* englishTitle = "";
    const char* frenchTitle = "";
    uint32_t requiredRights = 0;
    CMenuItem* parent = nullptr;
    uint8_t refreshPeriod = 0;
};
