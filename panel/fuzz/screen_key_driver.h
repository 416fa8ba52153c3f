#pragma once
// The screens' fuzz targets' common run: the manager built over the target's menu rows (the
// panel device's bytes going to a mirror that takes them all), the target's own preparation,
// a login at level 4 and the screen the set-up byte (the input's first) picks, entered from the
// main menu. Then the rest of the input, in triples of a key event (two bytes) and the redraw
// level that follows it, goes to the current screen; a level byte from 0xF0 also enters one of
// the screens afresh. The target's check runs after each triple.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "panel/lcd_manager.h"
#include "panel/link/panel_mirror.h"
#include "runtime/debug_print.h"

class SwallowingMirror : public PanelMirror {
public:
    int PutChar(uint8_t) override { return 1; }
};

inline void RunScreenFuzz(const uint8_t* data, size_t size, const std::vector<MenuBuildRow>& rows,
                          std::span<const int> screens, void (*prepare)(CLCD_Manager&),
                          void (*check)(CLCD_Manager&)) {
    DebugSetSink([](const char*) {});
    CLCD_Manager manager(CLCD_Manager::kSecondId, {}, rows);
    SwallowingMirror mirror;
    manager.Device().AttachMirror(&mirror);
    if (prepare != nullptr) {
        prepare(manager);
    }
    manager.ApplyLogin(4);
    manager.GotoMenu(screens[(data[0] >> 1) % screens.size()], manager.FindMenu(3));
    for (size_t i = 1; i + 2 < size; i += 3) {
        KeyEvent event = KeyEvent(data[i] << 8 | data[i + 1]);
        if (CMenuItem* current = manager.CurrentScreen()) {
            current->HandleKey(&manager, &event);
        }
        if (CMenuItem* current = manager.CurrentScreen()) {
            current->Draw(&manager, &manager.Device(), data[i + 2] % 4);
        }
        if (data[i + 2] >= 0xF0) {
            manager.GotoMenu(screens[data[i + 2] % screens.size()], manager.FindMenu(3));
        }
        check(manager);
    }
    manager.Device().AttachMirror(nullptr);
    DebugSetSink(nullptr);
}
