#pragma once
// CLCD_MessageDefaults_Font (class 157, menu 211): the fonts that fit the sign (height 1 up to
// the sign's height), by name; the number of the one picked becomes defaultFont. In its parent's
// list the line shows the name of the font the sign finds by that number.

#include <cstdint>

#include "panel/framework/simple_menu_base.h"

class CLCD_MessageDefaults_Font : public CLCD_SimpleMenuBase {
public:
    static constexpr uint32_t kClassType = 157;
    static constexpr uint32_t kFonts = 20;
    static constexpr uint32_t kNameSize = 41;

    explicit CLCD_MessageDefaults_Font(int id) : CLCD_SimpleMenuBase(id) {}

    void Init(PanelHost* manager) override;
    void OnSelect(PanelHost* manager, const SimpleMenuEntry* entry) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

private:
    SimpleMenuEntry entries_[kFonts];
    char names_[kFonts][kNameSize] = {};
};
