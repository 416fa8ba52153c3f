/*
 * Registers the start-up screen. It swallows every key, and each Draw pass steps an hourglass
 * animation through countdown_. Only a full redraw paints the title, the status icons, the light
 * legend and the version string built from build_identity.
 */
#include "panel/screens/status/splash_screen.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "panel/screens/status/build_identity.h"

namespace {

const MenuClassDescriptor kSplashScreenClass{
    CLCD_SplashScreen::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_SplashScreen; }};
[[maybe_unused]] const uint32_t kSplashScreenRegistered =
    class_factory::Register(&kSplashScreenClass);

// The legend of the lights around the panel, rows 2 to 5.
constexpr const char* kLegend[] = {
    "||                VMS                |||",
    "||                         ETHERNET <-||",
    "|--> MODEM                    POWER <--|",
    "---> LAPTOP                    BUSY <---",
};

}  // namespace

CLCD_SplashScreen::CLCD_SplashScreen() : CMenuItem(kMenuId) {
    englishTitle = "BRENNOVASK SOLSTREL";
    frenchTitle = "BRENNOVASK SOLSTREL";
}

int CLCD_SplashScreen::HandleKey(PanelHost* /*manager*/, KeyEvent* /*event*/) {
    return 1;
}

void CLCD_SplashScreen::Draw(PanelHost* manager, CLCD* device, int level) {
    // countdown_ falls by one per pass from 8: the passes at 4, 3 and 2 draw hourglass frames 1, 2
    // and 3, and other passes erase the icon.
    if (countdown_ >= 2 && countdown_ <= 4) {
        device->DrawHourglassIcon(5 - countdown_);
    } else {
        device->EraseIcon3();
    }
    --countdown_;
    // The countdown runs even on passes that draw nothing else.
    if (level != kRedrawFull) {
        return;
    }
    device->PrintLine(1, CLCD::kCentred, "%s", Title(manager->French()));
    device->DrawPortIcon();
    device->DrawPadlockIcon();
    device->DrawLinkIcon();
    int row = 2;
    for (const char* line : kLegend) {
        device->PrintAt(row++, 1, "%s", line);
    }
    // Rows 6 and 7 are blanked between the legend and the version on row 8.
    device->ClearLine(6);
    device->ClearLine(7);
    device->PrintLine(8, CLCD::kCentred, "%s v%s.%s.%s.%s%s", build_identity::kPartNumber,
                      build_identity::kMajor, build_identity::kMinor, build_identity::kBuild,
                      build_identity::kRevision, build_identity::kSuffix);
}
