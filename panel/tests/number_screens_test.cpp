// Every number the panel edits of a stored setting, on the whole menu tree over a display task
// with a built face: the screen opens with the stored value, Enter alone keeps it (and does not
// save it again, so a look at the sign's width leaves the display's tuning alone), and a value
// typed over it replaces it from its first digit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "panel/screens/configuration/config_sources.h"
#include "panel/tests/panel_tree_board.h"
#include "panel/tests/sign_display.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace number_screens_test {
namespace {

namespace {

using panel_test::ModuleRow;
using panel_test::PanelManagerBoard;
using panel_test::PanelTreeBoard;
using panel_test::SignDisplay;

constexpr uint32_t kModuleId = 116;
const ModuleTypeDescriptor kModules[] = {ModuleRow(kModuleId, 8, 8, "RGB 8X8")};

// The display's test colour, red in the high byte.
uint32_t& TestColour() {
    static uint32_t colour = 0;
    return colour;
}

void RecordTestColour(PanelManagerHooks& hooks) {
    hooks.setTestColour = [](uint8_t r, uint8_t g, uint8_t b) {
        TestColour() = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    };
    hooks.testColour = [](uint8_t* r, uint8_t* g, uint8_t* b) {
        *r = uint8_t(TestColour() >> 16);
        *g = uint8_t(TestColour() >> 8);
        *b = uint8_t(TestColour());
    };
}

// A stored setting: how a case puts its value in place and reads it back.
struct Setting {
    std::function<void(uint32_t)> store;
    std::function<uint32_t()> read;
};

Setting Object(const DbObject& object, uint32_t row = 0) {
    return {[&object, row](uint32_t value) { PanelManagerBoard::SetObject(object, value, row); },
            [&object, row] { return g_DataBase.Get(object, row); }};
}

Setting TestColourSetting() {
    return {[](uint32_t colour) { TestColour() = colour; }, [] { return TestColour(); }};
}

// The word n times, a blank between.
std::string Repeat(const std::string& word, int n) {
    std::string words;
    for (int i = 0; i < n; ++i) {
        words += (i == 0 ? "" : " ") + word;
    }
    return words;
}

// A sign of 32 x 96 pixels of 8 x 8 modules, an administrator at the panel.
class NumberScreensTest : public ::testing::Test {
protected:
    NumberScreensTest()
        : panel_(0, &RecordTestColour), sign_(panel_.Board(), kModules, kModuleId, 32, 96) {
        PanelManagerBoard::SetObject(dbo::dmsSignType, 6);
        ConfigSources().setRdiParameters = [](uint32_t, uint32_t, uint32_t, uint32_t) {};
        panel_.LogIn(3);
    }
    ~NumberScreensTest() override { ConfigSources() = PanelConfigSources{}; }

    // Enters the screen from its list, as its digit there would.
    void Open(int id) {
        panel_.Board().OnThread([&] {
            CMenuItem* screen = panel_.M().FindMenu(id);
            ASSERT_NE(screen, nullptr);
            panel_.M().GotoMenu(id, screen->parent);
        });
        panel_.Board().Pass();
    }
    int Parent(int id) { return panel_.M().FindMenu(id)->parent->menuId; }
    // Keypad keys by label, a blank between.
    void Press(const std::string& labels) {
        std::vector<std::string> keys;
        for (size_t at = 0; at < labels.size();) {
            const size_t end = std::min(labels.find(' ', at), labels.size());
            if (end > at) {
                keys.push_back(labels.substr(at, end - at));
            }
            at = end + 1;
        }
        panel_.Press(keys);
    }
    // Settings the display task owns.
    Setting DisplayOptions() {
        return {[this](uint32_t options) { sign_.Display().SetDisplayOptions(uint8_t(options)); },
                [] { return g_DataBase.Get(dbo::brenDisplayOptions); }};
    }
    Setting DisplayRate() {
        return {[this](uint32_t rate) { sign_.Display().SetDisplayRate(rate); },
                [] { return g_DataBase.Get(dbo::brenDisplayRate); }};
    }

    PanelTreeBoard panel_;
    SignDisplay sign_;
};

TEST_F(NumberScreensTest, NumbersOpenWithTheStoredValue) {
    struct Case {
        const char* name;
        int id;
        const char* reach;  // keys from the screen's first picture to the number
        Setting setting;
        uint32_t stored;
        const char* shown;  // row 4 then
        const char* typed;
        uint32_t replaced;  // the setting after the typed value
        int items = 1;      // the number items to the wizard's end, each taking an Enter
        bool kept = true;   // Enter alone on the stored value accepts it (else it is refused)
    };
    const auto timeout = [](uint32_t port) {
        return Object(dbo::brenCommConfigInnerCharTimeout, port);
    };
    const Case cases[] = {
        {"serial port time-out", 107, "", timeout(0), 250, "MILLISECONDS: 250", "5 0", 50},
        {"Ethernet port time-out", 133, "", timeout(4), 1000, "MILLISECONDS: 1000", "8", 8},
        {"controller IP port", 136, "", Object(dbo::brenHostIPPort), 161, "PORT: 161", "8 1", 81},
        {"central IP port", 140, "", Object(dbo::brenRemoteIPPort), 162, "PORT: 162", "9", 9},
        {"NTP poll time", 210, "", Object(dbo::brenNTPPollTime), 60, "MINUTES: 60", "5", 5},
        {"display address", 56, "", Object(dbo::brenhdlcAddress), 1, "ADDRESS: 1", "7", 7},
        {"line 2 length", 91, "", Object(dbo::brenLineLength, 1), 9, "MODULES: 9", "5", 5},
        {"bits per colour", 61, "", DisplayOptions(), 0xF3, "BITS: 3", "5", 0xF5},
        {"frames per second", 62, "", DisplayRate(), 5, "FRAMES: 5", "8", 8},
        // Whole modules of 8 pixels.
        {"pixels per CAN line", 63, "", Object(dbo::brenCANMaxLineLength), 5, "PIXELS: 40", "1 6",
         2},
        {"master brightness", 83, "", Object(dbo::brenIllumBrightnessScaler), 80, "BRIGHTNESS: 80",
         "4 0", 40},
        {"controller serial number", 80, "", Object(dbo::brenControllerSerialNum), 123455,
         "VALUE:123455", "7 7", 77},
        {"display serial number", 81, "", Object(dbo::brenSignSerialNum), 98765, "VALUE:98765",
         "4 2", 42},
        // The product's bounds take 0 only: the stored 85 is refused, and kept.
        {"critical temperature", 77, "", Object(dbo::brenShutOffTemp), 85, "CELSIUS:85", "0", 0, 1,
         false},
        {"failed pixel threshold", 79, "2", Object(dbo::fdotMaxNumPixelFailure), 250, "PIXELS:250",
         "9", 9},
        // Disabled: ENABLE opens with 0, which the threshold refuses.
        {"failed pixels disabled", 79, "2", Object(dbo::fdotMaxNumPixelFailure), 0xFFFFFFFF,
         "PIXELS:0", "3 0", 30, 1, false},
        {"legibility threshold", 78, "", Object(dbo::brenLegibilityRatioThreshold), 60,
         "PERCENT:60", "7 5", 75},
        {"RDI logical id", 100, "", Object(dbo::brenRdiLogicalId), 1234, "ID:1234", "9", 9, 3},
        {"RDI ACK2 time-out", 100, "enter", Object(dbo::brenRdiAck2Timeout), 500,
         "MILLISECONDS:500", "7 5", 75, 2},
        {"RDI retries", 100, "enter enter", Object(dbo::brenRdiRetries), 3, "COUNT:3", "2", 2},
        // "LINE": the line height.
        {"line height", 50, "2", Object(dbo::vmsCharacterHeightPixels), 16, "HEIGHT:16", "2 4", 24},
        // "COLOR TEST", the sixth of the fourth page: red, green, blue.
        {"test colour", 5, "down down down 6", TestColourSetting(), 0x0A141E, "VALUE:10", "2 0 0",
         0xC8141E, 3},
        // The sign's size last: the line height above is bounded by the height.
        {"display width", 52, "", Object(dbo::vmsSignWidthPixels), 96, "WIDTH: 96", "6 4", 64},
        {"display height", 53, "", Object(dbo::vmsSignHeightPixels), 32, "HEIGHT: 32", "1 6", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string finish = Repeat("enter", c.items);
        // The stored value in place, the screen opened and the number reached: it shows.
        const auto openOnStored = [&] {
            panel_.Board().OnThread([&] { c.setting.store(c.stored); });
            EXPECT_EQ(c.setting.read(), c.stored);
            Open(c.id);
            Press(c.reach);
            EXPECT_EQ(panel_.Row(4), c.shown);
        };
        openOnStored();
        Press(finish);
        EXPECT_EQ(c.setting.read(), c.stored);
        EXPECT_EQ(panel_.Current(), c.kept ? Parent(c.id) : c.id);

        openOnStored();
        Press(c.typed);
        Press(finish);
        EXPECT_EQ(c.setting.read(), c.replaced);
        EXPECT_EQ(panel_.Current(), Parent(c.id));
    }
}

// Saving the width or the pixels per CAN line puts the display's frame rate and bits per colour
// back to their defaults: a look at those screens does not.
TEST_F(NumberScreensTest, EnterAloneLeavesTheDisplayTuning) {
    for (int id : {52, 53, 63}) {
        SCOPED_TRACE(id);
        panel_.Board().OnThread([&] {
            sign_.Display().SetDisplayRate(4);
            sign_.Display().SetDisplayOptions(3);
        });
        Open(id);
        Press("enter");
        EXPECT_EQ(panel_.Current(), Parent(id));
        EXPECT_EQ(g_DataBase.Get(dbo::brenDisplayRate), 4u);
        EXPECT_EQ(g_DataBase.Get(dbo::brenDisplayOptions), 3u);
        EXPECT_EQ(g_DataBase.Get(dbo::vmsSignWidthPixels), 96u);
        EXPECT_EQ(g_DataBase.Get(dbo::vmsSignHeightPixels), 32u);
    }
}

}  // namespace

}  // namespace
}  // namespace number_screens_test
