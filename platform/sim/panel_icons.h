#pragma once
// The six status icons of the panel's top row as the controller draws them: where each sits and
// which picture is there, for people and tests reading the simulated panel.

#include <string>

#include "platform/sim/panel_screen.h"

namespace sim {

inline constexpr int kPanelIcons = 6;

// Left edge of icon 1..6 (0 for other numbers).
int PanelIconX(int icon);
// The picture at icon position 1..6 of the graphic layer: "-" when blank, its name when it is a
// known picture (padlock, C, R, LT, hourglass1..3, mains, battery-full, battery-high,
// battery-half, battery-low, battery-empty, link, activity), "?" otherwise.
std::string PanelIconAt(const PanelScreen& screen, int icon);

}  // namespace sim
