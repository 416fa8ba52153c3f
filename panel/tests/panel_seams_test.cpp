// What the screens reach through the store and the sign the panel is handed: the sign's answers
// while it is present, the stored option byte and nothing asked while it is absent, and the
// controller's own store again once the handed one is taken back.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "display/module_type.h"
#include "panel/framework/database_panel_store.h"
#include "panel/framework/display_access.h"
#include "panel/framework/menu_item.h"
#include "panel/framework/panel_sign.h"
#include "store/object_ids.h"

namespace panel_seams_test {
namespace {

namespace {

// An in-memory PanelStore keyed by object address that holds row 0 only. Text reads come back
// empty, and text or register-time writes fail with kDbGenError, so a screen reading any object
// the test did not put reads 0.
class MapStore : public PanelStore {
public:
    // The stored value is returned only for row 0 of an object already in the map. Any other row,
    // or an object never set, reads 0.
    uint32_t Get(const DbObject& object, uint32_t row = 0) const override {
        const auto it = values.find(&object);
        return it != values.end() && row == 0 ? it->second : 0;
    }
    // Rows other than 0 fail and leave the map untouched. The flags argument is ignored, so no
    // value is refused here, and a second Set of the same object overwrites the first.
    DbResult Set(const DbObject& object, uint32_t value, uint32_t, uint32_t row = 0) override {
        if (row != 0) {
            return kDbGenError;
        }
        values[&object] = value;
        return kDbOk;
    }
    const char* GetText(const DbObject&, uint32_t* length, uint32_t = 0) const override {
        *length = 0;
        return "";
    }
    uint32_t ReadText(const DbObject&, void*, uint32_t, uint32_t = 0) const override { return 0; }
    DbResult SetText(const DbObject&, const void*, uint32_t, uint32_t, uint32_t = 0) override {
        return kDbGenError;
    }
    DbResult SetRegisterTime(const DbObject&, uint32_t, uint32_t) override { return kDbGenError; }

    // The key is the object's address, so two distinct DbObject instances never share an entry.
    std::map<const DbObject*, uint32_t> values;
};

// The sign's fixed answers (0x25 options, 96 by 3 face, 4 pages, 50 frames) differ from the
// store's option value 0x13, so each check shows which source answered. Every acting call is
// recorded by name, in order.
class FakeSign : public PanelSign {
public:
    bool Present() const override { return present; }
    uint32_t FaceWidth() const override { return 96; }
    uint32_t FaceLines() const override { return 3; }
    void DescribeSign() override { calls.push_back("describe"); }
    uint8_t DisplayOptions() const override { return 0x25; }
    void SetDisplayOptions(uint8_t) override { calls.push_back("options"); }
    void SetDisplayRate(uint32_t) override { calls.push_back("rate"); }
    uint8_t CountMessagePages(const char*, uint32_t) override { return 4; }
    bool RenderPreviewPage(CSurface*, mirror_display_driver*, const char*, uint32_t, uint32_t,
                           CMessage*) override {
        calls.push_back("render");
        return true;
    }
    uint32_t FrameRate() const override { return 50; }

    // Flipped per case to switch display_access between the sign and the store.
    bool present = false;
    std::vector<const char*> calls;
};

class PanelSeamsTest : public ::testing::Test {
protected:
    // The store is seeded before both seams are handed to CMenuItem, so screens see module 116 and
    // options 0x13 from the first call.
    PanelSeamsTest() {
        store_.values[&dbo::brenModuleID] = 116;
        store_.values[&dbo::brenDisplayOptions] = 0x13;
        CMenuItem::UseStore(&store_);
        CMenuItem::UseSign(&sign_);
    }
    // Both seams are taken back, so a later test sees the controller's own store, as the second
    // test checks.
    ~PanelSeamsTest() override {
        CMenuItem::UseStore(nullptr);
        CMenuItem::UseSign(nullptr);
    }

    MapStore store_;
    FakeSign sign_;
};

// Absent, the screens read 0 for width, lines and pages, take the option byte 0x13 from the store,
// render nothing and call the sign not at all. Present, they read the sign's values, and the four
// acting calls reach it in call order.
TEST_F(PanelSeamsTest, ScreensReadTheHandedSignOnlyWhileItIsPresent) {
    struct Case {
        bool present;
        uint32_t width, lines, options, pages;
        bool rendered;
        std::vector<const char*> calls;
    };
    const Case cases[] = {
        {false, 0, 0, 0x13, 0, false, {}},
        {true, 96, 3, 0x25, 4, true, {"describe", "options", "rate", "render"}},
    };
    // Both cases share one fixture. Only the present flag differs, and the call record is emptied
    // before each case so it holds that case's calls alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present ? "present" : "absent");
        sign_.present = c.present;
        sign_.calls.clear();
        EXPECT_EQ(display_access::FaceWidth(), c.width);
        EXPECT_EQ(display_access::FaceLines(), c.lines);
        EXPECT_EQ(display_access::DisplayOptions(), c.options);
        EXPECT_EQ(display_access::CountMessagePages("A", 1), c.pages);
        // The frame rate is the renderer's, with or without a display task.
        EXPECT_EQ(display_access::FrameRate(), 50u);
        display_access::DescribeSign();
        display_access::SetDisplayOptions(1);
        display_access::SetDisplayRate(2);
        EXPECT_EQ(display_access::RenderPreviewPage(nullptr, nullptr, "A", 1, 1, nullptr),
                  c.rendered);
        EXPECT_EQ(sign_.calls, c.calls);
    }
}

// The module record is the one FindModuleType gives for the store's module id 116. Handing a null
// store makes Store() fall back to ControllerPanelStore().
TEST_F(PanelSeamsTest, TheModuleRecordIsTheHandedStoresAndTheControllersOnceTakenBack) {
    EXPECT_EQ(&display_access::ModuleRecord(), &FindModuleType(116));
    EXPECT_EQ(&CMenuItem::Store(), &store_);
    CMenuItem::UseStore(nullptr);
    EXPECT_EQ(&CMenuItem::Store(), &ControllerPanelStore());
}

}  // namespace

}  // namespace
}  // namespace panel_seams_test
