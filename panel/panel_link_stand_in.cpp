/*
 * Keeps this boot's one panel link in a file-level owner: opening replaces any earlier link, a
 * failed kernel-object set-up drops it, and ending destroys it.
 */
#include "panel/panel_link_stand_in.h"

#include <memory>

#include "runtime/debug_print.h"

namespace {
std::unique_ptr<PanelLinkStandIn> g_panel;
}

void OpenPanelLinkStandIn(CSerialDriver* port) {
    g_panel = std::make_unique<PanelLinkStandIn>();
    if (g_panel->Open(port) == CLCD::kOpenKernelObjects) {
        DebugPrint("OpenPanelLinkStandIn: CLCD::Open failed\n");
        g_panel.reset();
    }
}

CLCD* PanelDevice() {
    return g_panel ? &g_panel->Device() : nullptr;
}

void EndPanelLinkStandIn() {
    g_panel.reset();
}
