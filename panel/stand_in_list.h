#pragma once
// CLCD_StandInList: the stand-in for the list screens of the menu tree whose own class this
// program does not build yet (pixel-test results, RDI options, IP settings):
// the plain list of their children, so that the tree below them can be walked.

#include "panel/menu_item_ex.h"

class CLCD_StandInList : public CLCD_MenuItemEx {
public:
    explicit CLCD_StandInList(int id) : CLCD_MenuItemEx(id) {}

    void ApplySettings(const MenuInstanceSettings& settings) override { this->settings = settings; }

    MenuInstanceSettings settings;
};
