// Random key events into the configuration screens of the ports, the sign and the brightness,
// each drawn after every key at a level the input picks, over objects the input sets: nothing is
// read or written out of bounds (the sanitizers watch), the module-type and special-feature pages
// stay within their tables, a wizard's current item within its items, the typed percentage
// within 100 and the manual level within the number of levels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "display/module_type.h"
#include "panel/framework/class_factory.h"
#include "panel/framework/simple_wizard_base.h"
#include "panel/lcd_manager.h"
#include "panel/link/panel_mirror.h"
#include "panel/screens/configuration/brightness_control.h"
#include "panel/screens/configuration/module_type_screen.h"
#include "panel/screens/configuration/special_feature_config.h"
#include "runtime/debug_print.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

class Discard : public PanelMirror {
public:
    int PutChar(uint8_t) override { return 1; }
};

// Class type and menu id of each screen, as the menu tree builds them.
const MenuBuildRow kScreens[] = {
    {35, 44},  {36, 49},  {37, 50},  {39, 52},  {40, 53},  {42, 56},  {43, 57},   {51, 64},
    {52, 61},  {53, 62},  {54, 63},  {57, 77},  {58, 79},  {59, 78},  {60, 80},   {61, 81},
    {64, 83},  {70, 90},  {70, 98},  {73, 103}, {73, 130}, {74, 104}, {74, 131},  {75, 105},
    {76, 106}, {76, 132}, {77, 107}, {77, 133}, {78, 108}, {78, 141}, {146, 200},
};

std::vector<MenuBuildRow> Menus() {
    std::vector<MenuBuildRow> rows{{0, 1}, {1, 2}, {2, 3}, {140, -1}};
    rows.insert(rows.end(), std::begin(kScreens), std::end(kScreens));
    return rows;
}

void Check(CLCD_Manager& manager) {
    CMenuItem* current = manager.CurrentScreen();
    if (auto* modules = dynamic_cast<CLCD_ModuleType*>(current)) {
        if (modules->PageCount() != 0 && modules->Page() >= modules->PageCount()) {
            std::abort();
        }
    }
    if (auto* features = dynamic_cast<CLCD_SpecialFeatureConfig*>(current)) {
        if (features->Page() >= CLCD_SpecialFeatureConfig::kPages) {
            std::abort();
        }
    }
    if (auto* brightness = dynamic_cast<CLCD_BrightnessControl*>(current)) {
        if (brightness->Percent() > CLCD_BrightnessControl::kMaximumPercent ||
            g_DataBase.Get(dbo::dmsIllumManLevel) > g_DataBase.Get(dbo::dmsIllumNumBrightLevels)) {
            std::abort();
        }
    }
    if (auto* wizard = dynamic_cast<CLCD_SimpleWizardBase*>(current)) {
        if (wizard->CurrentIndex() >= wizard->ItemCount()) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    DebugSetSink([](const char*) {});
    InstallModuleTypeTable();
    // The objects the screens read, from the input.
    g_DataBase.Set(dbo::dmsControlMode, 2, kDbSkipValidation);
    g_DataBase.Set(dbo::dmsIllumControl, 2 + data[0] % 5, kDbSkipValidation);
    g_DataBase.Set(dbo::dmsIllumNumBrightLevels, data[1], kDbSkipValidation);
    g_DataBase.Set(dbo::dmsIllumManLevel, 0, kDbSkipValidation);
    g_DataBase.Set(dbo::brenModuleID, data[2] % 2 != 0 ? 116 : data[2], kDbSkipValidation);
    g_DataBase.Set(dbo::brenCommConfigProtocol, data[2], kDbSkipValidation, 4);
    g_DataBase.Set(dbo::illumLimitStatus, data[0] >> 4, kDbSkipValidation);
    const std::vector<MenuBuildRow> rows = Menus();
    CLCD_Manager manager(CLCD_Manager::kSecondId, {}, rows);
    Discard mirror;
    manager.Device().AttachMirror(&mirror);
    CMenuItem* menu = manager.FindMenu(3);
    for (const MenuBuildRow& row : kScreens) {
        manager.FindMenu(row.menuId)->parent = menu;
    }
    manager.ApplyLogin(3);
    auto go = [&](uint8_t pick) {
        manager.GotoMenu(kScreens[pick % std::size(kScreens)].menuId, menu);
    };
    go(data[3]);
    // Each triple: a key event (two bytes) and the redraw level that follows it.
    for (size_t i = 4; i + 2 < size; i += 3) {
        KeyEvent event = KeyEvent(data[i] << 8 | data[i + 1]);
        if (CMenuItem* current = manager.CurrentScreen()) {
            current->HandleKey(&manager, &event);
        }
        if (CMenuItem* current = manager.CurrentScreen()) {
            current->Draw(&manager, &manager.Device(), data[i + 2] % 4);
        }
        if (data[i + 2] >= 0xF0) {
            go(data[i + 2]);
        }
        Check(manager);
    }
    manager.Device().AttachMirror(nullptr);
    DebugSetSink(nullptr);
    return 0;
}
