#pragma once
// Screens for the manager's tests, registered from this binary's static initialisers like any
// screen: each notes what the manager did to it (entries, leaves, keys, draws).
//   kRecording   takes no key
//   kTextEntry   types into its text through the manager's text entry
//   kRightKey    wants the keypad's Right key (sets the keypad-Right flag on entry)
//   kBitmap      draws a 240 x 48 bitmap at every full or partial redraw

#include <cstdint>
#include <string>
#include <vector>

#include "panel/framework/menu_item.h"
#include "panel/lcd_manager.h"
#include "panel/link/lcd.h"
#include "panel/menu_build_table.h"

namespace panel_test {

inline constexpr uint32_t kRecording = 900;
inline constexpr uint32_t kTextEntry = 901;
inline constexpr uint32_t kRightKey = 902;
inline constexpr uint32_t kBitmap = 903;

// "init 22", "enter 22", "leave 22 to 3", in order, for every test screen.
std::vector<std::string>& ScreenLog();

class TestScreen : public CMenuItem {
public:
    explicit TestScreen(int id) : CMenuItem(id) {}
    void Init(PanelHost* manager) override;
    void OnEnter(PanelHost* manager) override;
    void OnLeave(PanelHost* manager, int enteringId) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    std::vector<KeyEvent> keys;
    std::vector<int> draws;

protected:
    virtual int Take(PanelHost* /*manager*/, KeyEvent* /*event*/) { return 0; }
    virtual void Paint(CLCD* /*device*/, int /*level*/) {}
};

class TextEntryScreen : public TestScreen {
public:
    using TestScreen::TestScreen;
    char text[17] = {};

protected:
    int Take(PanelHost* manager, KeyEvent* event) override;
};

class RightKeyScreen : public TestScreen {
public:
    using TestScreen::TestScreen;
    void OnEnter(PanelHost* manager) override;
};

class BitmapScreen : public TestScreen {
public:
    using TestScreen::TestScreen;
    // Results of CLCD::Bitmap.
    std::vector<uint32_t> results;

protected:
    void Paint(CLCD* device, int level) override;
};

template <class Screen = TestScreen>
Screen* ScreenOf(CLCD_Manager& manager, int id) {
    return dynamic_cast<Screen*>(manager.FindMenu(id));
}

}  // namespace panel_test
