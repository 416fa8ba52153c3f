#pragma once
// CLCD_VersionInfo (menu 6): one numbered row per module of the controller's module table that
// has a model text, with its version text ("?" when it has none) at the row's right end.

#include <cstddef>
#include <cstdint>

#include "panel/framework/simple_menu_base.h"

class CLCD_VersionInfo : public CLCD_SimpleMenuBase {
public:
    static constexpr int kMenuId = 6;
    static constexpr uint32_t kClassType = 25;
    static constexpr uint32_t kModules = 8;
    static constexpr size_t kLabelSize = 25;

    CLCD_VersionInfo();

    void Init(PanelHost* manager) override;
    void DrawEntryExtra(PanelHost* manager, CLCD* device, uint32_t index, int row,
                        int justification) override;

private:
    SimpleMenuEntry entries_[kModules];
    char labels_[kModules][kLabelSize] = {};
};
