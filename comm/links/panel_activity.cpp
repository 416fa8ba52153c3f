/*
 * Keeps one panel for the whole program and passes link traffic marks to it while one is set.
 */
#include "comm/links/panel_activity.h"

namespace {

PanelActivity* g_panel = nullptr;

}  // namespace

void SetPanelActivity(PanelActivity* activity) {
    g_panel = activity;
}

void MarkPanelActivity() {
    if (g_panel != nullptr) {
        g_panel->MarkActivity();
    }
}
