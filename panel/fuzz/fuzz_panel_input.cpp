// Random input from the panel and from the remote panel, interleaved byte by byte, through the
// manager's decoder into a screen that types into a text and a number: nothing is read or
// written out of bounds, every keyboard queue stays within four events, every tunnelled CAN frame
// carries at most 8 data bytes and the typed text stays within its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "panel/framework/class_factory.h"
#include "panel/lcd_manager.h"
#include "runtime/debug_print.h"

namespace {

class TypingScreen : public CMenuItem {
public:
    explicit TypingScreen(int id) : CMenuItem(id) {}
    int HandleKey(PanelHost* manager, KeyEvent* event) override {
        if (key::Code(*event) == key::kF5) {
            manager->keypadRight ^= 1;
        }
        uint32_t before = number;
        const int typed = manager->EditText(text, sizeof text, event) |
                          manager->EditNumber(&number, 255, event, (before & 1) != 0);
        if (std::strlen(text) >= sizeof text || number > 2550) {
            std::abort();
        }
        return key::Code(*event) == key::kEscape ? 0 : typed;
    }
    void Draw(PanelHost*, CLCD*, int) override {}
    char text[6] = {};
    uint32_t number = 0;
};

const MenuClassDescriptor kTyping{
    7000, 0, 0, [](int id, uint32_t) -> CMenuItem* { return new TypingScreen(id); }};
const uint32_t kRegistered = class_factory::Register(&kTyping);
const MenuBuildRow kMenus[] = {{kRegistered, 1}, {kRegistered, 2}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DebugSetSink([](const char*) {});
    PanelManagerHooks hooks;
    hooks.canFrame = [](uint32_t, uint8_t length, const uint8_t*) {
        if (length > 8) {
            std::abort();
        }
    };
    hooks.restart = [] {};
    hooks.arrowMessage = [](CLCD_Manager&, int key) { return key % 2 == 0; };
    CLCD_Manager manager(CLCD_Manager::kSecondId, hooks, kMenus);
    manager.GotoMenu(2, nullptr);
    // Each pair: which source, then the byte.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const auto source = (data[i] & 1) != 0 ? CLCD_Manager::kRemote : CLCD_Manager::kPanel;
        manager.HandlePanelMessage(data[i + 1], source);
        for (auto s : {CLCD_Manager::kPanel, CLCD_Manager::kRemote}) {
            const CKeyboardLayout& keyboard = manager.Keyboard(s);
            if (keyboard.Queued() > CKeyboardLayout::kQueueSize ||
                (keyboard.Modifiers() & ~CKeyboardLayout::kDefinedBits) != 0) {
                std::abort();
            }
        }
    }
    DebugSetSink(nullptr);
    return 0;
}
