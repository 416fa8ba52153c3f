// The pixel-test screens on the simulated panel: the activation and "RUNNING... PLEASE WAIT"
// until the test ends, the picture framed on the 240 x 64 screen for the sign's and the panel
// driver's sizes, the failure list (500 at most, modules, kinds of failure), the clear and the
// screens' place under "*** SYSTEM ERRORS ***".
#include "panel/screens/diagnostics/pixel_test_screens.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/frame.h"
#include "panel/tests/panel_tree_board.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace pixel_test_screens_test {
namespace {

namespace {

using panel_test::PanelManagerBoard;
using panel_test::PanelTreeBoard;
using Rows = std::vector<std::string>;

void Set(const DbObject& object, uint32_t value, uint32_t row = 0) {
    PanelManagerBoard::SetObject(object, value, row);
}

// A board whose pixel test reports the failure frame and geometry the test sets.
class PixelTestScreens : public ::testing::Test {
protected:
    explicit PixelTestScreens(uint32_t language = 0)
        : panel_(language,
                 [this](PanelManagerHooks& hooks) { hooks.pixelTest = [this] { return view_; }; }) {
        Sign(16, 24, 24, 16);
    }

    // A sign of the size with no failure, and the panel driver's size.
    void Sign(uint16_t height, uint16_t width, uint32_t driverWidth, uint32_t driverHeight) {
        frame_ = std::make_unique<disp::frame>();
        ASSERT_TRUE(frame_->Create(height, width, 0, 1));
        Set(dbo::vmsSignHeightPixels, height);
        Set(dbo::vmsSignWidthPixels, width);
        view_.failures = frame_.get();
        view_.moduleWidth = 8;
        view_.moduleHeight = 8;
        view_.driverWidth = driverWidth;
        view_.driverHeight = driverHeight;
    }
    void Fail(uint16_t x, uint16_t y) { frame_->SetPixel(disp::pixel(x, y, 1)); }
    // The pixel test's failure i (columns and rows from 1) with its kind. The test's rows follow
    // the 500 of the first detection type, whose first row holds another failure.
    static void Failure(uint32_t i, uint32_t column, uint32_t row, uint32_t status) {
        Set(dbo::pixelFailureXLocation, column, 500 + i);
        Set(dbo::pixelFailureYLocation, row, 500 + i);
        Set(dbo::pixelFailureStatus, status, 500 + i);
        Set(dbo::pixelFailureXLocation, 99, 0);
        Set(dbo::pixelFailureStatus, 5, 0);
    }
    void Enter(int id, CMenuItem* from = nullptr) {
        panel_.LogIn(3);
        panel_.Board().OnThread([&] { panel_.M().GotoMenu(id, from); });
        panel_.Board().Pass();
        ASSERT_EQ(panel_.Current(), id);
    }
    bool Lit(int x, int y) { return panel_.Board().Model().Screen().GraphicPixel(x, y); }
    // The lit graphic pixels of the screen beyond those of the status icons.
    int LitCount() { return AllLit() - iconPixels_; }
    int AllLit() {
        int lit = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 240; ++x) {
                lit += Lit(x, y) ? 1 : 0;
            }
        }
        return lit;
    }

    PanelTreeBoard panel_;
    std::unique_ptr<disp::frame> frame_;
    PanelPixelTestView view_;
    // Lit by the status icons on a screen without a picture.
    int iconPixels_ = [this] {
        Enter(9);
        return AllLit();
    }();
};

TEST_F(PixelTestScreens, ActivationRunsTheTestAndTheResultsWaitForIt) {
    Set(dbo::pixelTestActivation, 2);
    panel_.LogIn(3);
    panel_.Press({"2", "5"});  // diagnostics, pixel test activation
    ASSERT_EQ(panel_.Current(), 8);
    EXPECT_EQ(panel_.Rows(),
              (Rows{"PIXEL TEST ACTIVATION", "1) CONFIRM", "2) CANCEL", "", "", "", "", ""}));
    // Cancel goes back without a test.
    panel_.Press({"2"});
    EXPECT_EQ(panel_.Current(), 4);
    EXPECT_EQ(g_DataBase.Get(dbo::pixelTestActivation), 2u);
    panel_.Press({"5", "1"});
    EXPECT_EQ(g_DataBase.Get(dbo::pixelTestActivation), 3u);
    ASSERT_EQ(panel_.Current(), 9);
    EXPECT_EQ(panel_.Rows(),
              (Rows{"PIXEL TEST RESULTS", "RUNNING... PLEASE WAIT", "", "", "", "", "", ""}));
    // Keys are swallowed while it runs.
    panel_.Press({"1"});
    EXPECT_EQ(panel_.Current(), 9);
    // The test ends: the results are listed.
    Set(dbo::pixelTestActivation, 2);
    panel_.Board().Pass();
    EXPECT_EQ(panel_.Rows(),
              (Rows{"PIXEL TEST RESULTS", "1) PIXEL TEST RESULTS BITMAP",
                    "2) PIXEL TEST RESULTS LIST", "3) CLEAR PIXEL TEST RESULTS", "", "", "", ""}));
    // A test started meanwhile (over SNMP): the list gives way to the wait text.
    Set(dbo::pixelTestActivation, 3);
    panel_.Board().Pass();
    EXPECT_EQ(panel_.Rows(),
              (Rows{"PIXEL TEST RESULTS", "RUNNING... PLEASE WAIT", "", "", "", "", "", ""}));
    Set(dbo::pixelTestActivation, 2);
    panel_.Board().Pass();
    EXPECT_EQ(panel_.Row(4), "3) CLEAR PIXEL TEST RESULTS");
    panel_.Press({"esc"});
    EXPECT_EQ(panel_.Current(), 4);
}

TEST_F(PixelTestScreens, PictureFramedForTheSignAndDriverSizes) {
    struct Case {
        uint16_t height, width;
        uint32_t driverWidth, driverHeight;
        // The frame's corners, and where the failure at sign pixel (2, 1) is.
        int left, top, right, bottom;
        int failX, failY;
    };
    const Case cases[] = {
        {32, 160, 160, 32, 39, 15, 200, 48, 42, 17},
        {16, 24, 24, 16, 107, 23, 132, 40, 110, 25},
        // 64 high: no room for the top and bottom lines.
        {64, 96, 96, 64, 71, -1, 168, 64, 74, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Sign(c.height, c.width, c.driverWidth, c.driverHeight);
        Fail(2, 1);
        Set(dbo::dmsPixelFailureTestRows, 1);
        Enter(10);
        EXPECT_EQ(panel_.Row(8), "1 ERRORS!");
        EXPECT_TRUE(Lit(c.failX, c.failY));
        EXPECT_FALSE(Lit(c.failX - 1, c.failY));
        EXPECT_TRUE(Lit(c.left, c.failY));
        EXPECT_TRUE(Lit(c.right, c.failY));
        EXPECT_FALSE(Lit(c.left - 1, c.failY));
        EXPECT_FALSE(Lit(c.right + 1, c.failY));
        if (c.top >= 0) {
            EXPECT_TRUE(Lit(c.left, c.top));
            EXPECT_TRUE(Lit(c.right, c.top));
            EXPECT_FALSE(Lit(c.left, c.top - 1));
        }
        if (c.bottom < 64) {
            EXPECT_TRUE(Lit(c.right, c.bottom));
            EXPECT_FALSE(Lit(c.right, c.bottom + 1));
        }
        // The outline and the one failure, nothing more.
        const int height = std::min(c.bottom, 63) - std::max(c.top, 0) + 1;
        const int width = c.right - c.left + 1;
        const int outline =
            2 * height + (c.top >= 0 ? width - 2 : 0) + (c.bottom < 64 ? width - 2 : 0);
        EXPECT_EQ(LitCount(), outline + 1);
    }
}

TEST_F(PixelTestScreens, WideSignsAndTallSigns) {
    // As wide as the panel: lines above and below, the picture from x 0.
    Sign(16, 240, 240, 16);
    Fail(0, 0);
    Fail(239, 15);
    Set(dbo::dmsPixelFailureTestRows, 2);
    Enter(10);
    EXPECT_TRUE(Lit(0, 24));
    EXPECT_TRUE(Lit(239, 39));
    EXPECT_TRUE(Lit(0, 23));
    EXPECT_TRUE(Lit(239, 40));
    EXPECT_EQ(LitCount(), 2 * 240 + 2);
    // Wider: the left part of the sign from x 1, a line down x 0.
    Sign(16, 300, 300, 16);
    Fail(0, 0);
    Fail(238, 0);
    Fail(239, 0);
    Enter(10);
    EXPECT_TRUE(Lit(1, 24));
    EXPECT_TRUE(Lit(239, 24));
    EXPECT_FALSE(Lit(2, 24));
    for (int y = 23; y <= 40; ++y) {
        EXPECT_TRUE(Lit(0, y)) << y;
    }
    EXPECT_FALSE(Lit(0, 41));
    EXPECT_EQ(LitCount(), 2 * 239 + 18 + 2);
    // 65 rows are too many for the panel.
    Sign(65, 96, 96, 65);
    Fail(0, 0);
    Set(dbo::dmsPixelFailureTestRows, 0);
    Enter(10);
    EXPECT_EQ(panel_.Rows(), (Rows{"PIXEL TEST RESULTS BITMAP", "", "", "TOO LARGE TO DISPLAY", "",
                                   "", "", "NO ERRORS!"}));
    EXPECT_EQ(LitCount(), 0);
}

TEST_F(PixelTestScreens, SixHundredFailuresListedAsFiveHundred) {
    Set(dbo::dmsPixelFailureTestRows, 600);
    const uint32_t kinds[] = {4, 5, 6, 7, 20, 9};
    for (uint32_t i = 0; i < 600; ++i) {
        Failure(i, i % 24 + 1, i / 24 % 16 + 1, kinds[i % 6]);
    }
    Failure(1, 17, 9, 5);
    Enter(11);
    auto* list = dynamic_cast<CLCD_PixelTestResultsList*>(panel_.M().FindMenu(11));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->RowsLoaded(), 500u);
    const auto line = [](const std::string& left, const std::string& right) {
        return left + std::string(39 - left.size() - right.size(), ' ') + right;
    };
    EXPECT_EQ(panel_.Row(1), "PIXEL TEST RESULTS LIST");
    EXPECT_EQ(panel_.Row(2), line("1) [1,1] module:[1,1]", "STUCK OFF"));
    EXPECT_EQ(panel_.Row(3), line("2) [17,9] module:[3,2]", "STUCK ON"));
    EXPECT_EQ(panel_.Row(4), line("3) [3,1] module:[1,1]", "STUCK OFF"));
    EXPECT_EQ(panel_.Row(5), line("4) [4,1] module:[1,1]", "STUCK ON"));
    EXPECT_EQ(panel_.Row(6), line("5) [5,1] module:[1,1]", "STUCK OFF"));
    EXPECT_EQ(panel_.Row(7), line("6) [6,1] module:[1,1]", "UNKNOWN ERROR"));
    // Numbers run on across pages; choosing a failure leads nowhere.
    panel_.Press({"down"});
    EXPECT_EQ(panel_.Row(2).substr(0, 3), "7) ");
    panel_.Press({"1"});
    EXPECT_EQ(panel_.Current(), 11);
    panel_.Key("End");
    EXPECT_EQ(panel_.Row(2).substr(0, 5), "499) ");
    EXPECT_EQ(panel_.Row(3), line("500) [20,5] module:[3,1]", "STUCK ON"));
    EXPECT_EQ(panel_.Row(4), "");
    panel_.Press({"down"});
    EXPECT_EQ(panel_.Row(3).substr(0, 5), "500) ");
}

TEST_F(PixelTestScreens, NoFailureAndThePictureLeadsToTheList) {
    Set(dbo::dmsPixelFailureTestRows, 0);
    Enter(11);
    EXPECT_EQ(panel_.Rows(),
              (Rows{"PIXEL TEST RESULTS LIST", "1) NO ERROR", "", "", "", "", "", ""}));
    Enter(10);
    EXPECT_EQ(panel_.Row(8), "NO ERRORS!");
    panel_.Press({"enter"});
    EXPECT_EQ(panel_.Current(), 10);
    Set(dbo::dmsPixelFailureTestRows, 1);
    Failure(0, 3, 2, 4);
    Enter(10);
    panel_.Press({"enter"});
    EXPECT_EQ(panel_.Current(), 11);
    EXPECT_EQ(panel_.Row(2).substr(0, 22), "1) [3,2] module:[1,1] ");
}

TEST_F(PixelTestScreens, ShownUnderSystemErrorsOnlyWithFailures) {
    Set(dbo::shortErrorStatus, 0x0001);
    Set(dbo::dmsPixelFailureTestRows, 0);
    Enter(143);
    EXPECT_EQ(panel_.Rows(),
              (Rows{"*** SYSTEM ERRORS ***", "1) OTHER ERROR STATUS", "", "", "", "", "", ""}));
    Set(dbo::dmsPixelFailureTestRows, 3);
    Set(dbo::shortErrorStatus, 0x0021);
    Enter(143);
    EXPECT_EQ(panel_.Rows(),
              (Rows{"*** SYSTEM ERRORS ***", "1) OTHER ERROR STATUS",
                    "2) PIXEL TEST RESULTS BITMAP", "3) PIXEL TEST RESULTS LIST", "", "", "", ""}));
    // Under the results list only the rights count.
    Set(dbo::dmsPixelFailureTestRows, 0);
    Set(dbo::shortErrorStatus, 0);
    Set(dbo::pixelTestActivation, 2);
    Enter(9);
    EXPECT_EQ(panel_.Row(2), "1) PIXEL TEST RESULTS BITMAP");
    EXPECT_EQ(panel_.Row(4), "3) CLEAR PIXEL TEST RESULTS");
    // The clear screen under the system errors: only with the pixel error bit.
    CMenuItem* clear = panel_.M().FindMenu(12);
    CMenuItem* errors = panel_.M().FindMenu(143);
    clear->parent = errors;
    EXPECT_FALSE(clear->IsAvailable(&panel_.M()));
    Set(dbo::shortErrorStatus, 0x20);
    EXPECT_TRUE(clear->IsAvailable(&panel_.M()));
}

TEST_F(PixelTestScreens, ClearPostsTheLetterOnConfirmOnly) {
    static constexpr uint32_t kIds[] = {kLetterClearPixelTestRows, 0};
    subscriber display(&g_PostOffice, nullptr, 1, nullptr);
    ASSERT_TRUE(display.Start(kIds));
    Set(dbo::pixelTestActivation, 2);
    Enter(9);
    panel_.Press({"3"});
    ASSERT_EQ(panel_.Current(), 12);
    EXPECT_EQ(panel_.Rows(),
              (Rows{"CLEAR PIXEL TEST RESULTS", "1) CONFIRM", "2) CANCEL", "", "", "", "", ""}));
    panel_.Press({"2"});
    EXPECT_EQ(panel_.Current(), 9);
    EXPECT_EQ(display.Mailbox().Queued(), 0u);
    panel_.Press({"3", "1"});
    EXPECT_EQ(panel_.Current(), 9);
    EXPECT_EQ(display.Mailbox().Queued(), 1u);
    display.Stop();
}

class FrenchPixelTestScreens : public PixelTestScreens {
protected:
    FrenchPixelTestScreens() : PixelTestScreens(2) {}
};

TEST_F(FrenchPixelTestScreens, FrenchTexts) {
    Set(dbo::pixelTestActivation, 3);
    Enter(9);
    EXPECT_EQ(panel_.Row(2), "EN COURS D'EXECUTION...");
    Set(dbo::dmsPixelFailureTestRows, 2);
    Failure(0, 1, 1, 7);
    Failure(1, 2, 1, 8);
    Enter(10);
    EXPECT_EQ(panel_.Row(1), "AFFICHAGE DU RESULTAT GRAPHIQUE");
    EXPECT_EQ(panel_.Row(8), "2 ERREURS");
    Enter(11);
    EXPECT_EQ(panel_.Row(1), "AFFICHAGE DU RESULTAT EN LISTE");
    EXPECT_NE(panel_.Row(2).find("TOUJOURS ALLUMEE"), std::string::npos);
    EXPECT_NE(panel_.Row(3).find("ERREUR INCONNUE"), std::string::npos);
    Set(dbo::dmsPixelFailureTestRows, 0);
    Enter(11);
    EXPECT_EQ(panel_.Row(2), "1) AUCUNE ERREUR");
    Enter(10);
    EXPECT_EQ(panel_.Row(8), "AUCUNE ERREUR");
}

}  // namespace

}  // namespace
}  // namespace pixel_test_screens_test
