/*
 * Implements the test screens declared in the header. Each override records what the manager did,
 * either in the shared log or in the screen's own key and draw lists, then passes control to the
 * virtual Take or Paint hook that the subclasses replace. The descriptor table registers all four
 * classes during static initialisation, before any manager builds menus from its table.
 */
#include "panel/tests/test_screens.h"

#include "panel/framework/class_factory.h"

namespace panel_test {

// A function-local static: one log for every test screen in the binary, which nothing in this file
// clears.
std::vector<std::string>& ScreenLog() {
    static std::vector<std::string> log;
    return log;
}

void TestScreen::Init(PanelHost*) {
    ScreenLog().push_back("init " + std::to_string(menuId));
}

void TestScreen::OnEnter(PanelHost* manager) {
    CMenuItem::OnEnter(manager);
    ScreenLog().push_back("enter " + std::to_string(menuId));
}

void TestScreen::OnLeave(PanelHost* manager, int enteringId) {
    CMenuItem::OnLeave(manager, enteringId);
    ScreenLog().push_back("leave " + std::to_string(menuId) + " to " + std::to_string(enteringId));
}

int TestScreen::HandleKey(PanelHost* manager, KeyEvent* event) {
    keys.push_back(*event);
    return Take(manager, event);
}

void TestScreen::Draw(PanelHost*, CLCD* device, int level) {
    draws.push_back(level);
    Paint(device, level);
}

int TextEntryScreen::Take(PanelHost* manager, KeyEvent* event) {
    // sizeof text is the whole 17-byte array, so the manager's editor is given the room for the
    // terminator too.
    return manager->EditText(text, sizeof text, event);
}

void RightKeyScreen::OnEnter(PanelHost* manager) {
    TestScreen::OnEnter(manager);
    manager->keypadRight = 1;
}

void BitmapScreen::Paint(CLCD* device, int level) {
    // 240 pixels at 8 per byte gives 30 bytes a row over 48 rows. Only the first byte is 0x55 and
    // the rest are zero.
    static const uint8_t kPicture[30 * 48] = {0x55};
    if (level != CMenuItem::kRedrawNone) {
        results.push_back(device->Bitmap(0, 16, 240, 48, kPicture));
    }
}

namespace {

template <class Screen>
CMenuItem* Make(int id, uint32_t) {
    return new Screen(id);
}

const MenuClassDescriptor kClasses[] = {
    {kRecording, 0, 0, &Make<TestScreen>},
    {kTextEntry, 0, 0, &Make<TextEntryScreen>},
    {kRightKey, 0, 0, &Make<RightKeyScreen>},
    {kBitmap, 0, 0, &Make<BitmapScreen>},
};

// The lambda runs once while statics are initialised. The bool exists only so that the call
// happens.
const bool kRegistered = [] {
    for (const MenuClassDescriptor& c : kClasses) {
        class_factory::Register(&c);
    }
    return true;
}();

}  // namespace

}  // namespace panel_test
