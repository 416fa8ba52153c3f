// The message list and the message command screens at the simulated panel, over the factory
// database and a real display task: the run, preview and delete lists (selection, sorting,
// paging, typed numbers, letters), running, blanking and deleting messages on the sign, the save
// screens the editor leads to, and the default font.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "panel/screens/messages/message_list.h"
#include "panel/screens/messages/message_save_as.h"
#include "panel/tests/panel_message_board.h"
#include "render/msg_activation_code.h"

namespace message_screens_test {
namespace {

namespace {

using panel_test::PanelMessageBoard;
namespace status = message_status;

// These ids are compared with the tree's current screen and passed to FindMenu and Open, so each
// one has to equal the id the manager gives that screen.
constexpr int kMessageControl = 21;
constexpr int kRunList = 22;
constexpr int kRunOptions = 23;
constexpr int kDuration = 24;
constexpr int kDeleteList = 25;
constexpr int kDeleteConfirmation = 26;
constexpr int kBlank = 27;
constexpr int kEditor = 28;
constexpr int kPreviewList = 29;
constexpr int kSave = 31;
constexpr int kSaveAs = 32;
constexpr int kSlotUsed = 33;
constexpr int kDefaultFont = 211;

// A fresh board per test, logged in by the constructor before any screen opens. The language is
// passed through so the French fixture can reuse every helper below unchanged.
class MessageScreensTest : public ::testing::Test {
protected:
    explicit MessageScreensTest(uint32_t language = 0) : panel_(language) { panel_.LogIn(); }

    CLCD_Manager& M() { return panel_.M(); }
    int Current() { return panel_.Tree().Current(); }
    std::string Row(int row) { return panel_.Tree().Row(row); }
    // dynamic_cast gives null for a menu that is not a message list, and callers dereference the
    // result, so pass only list ids such as kRunList, kPreviewList or kDeleteList.
    CLCD_MessageList* List(int id) { return dynamic_cast<CLCD_MessageList*>(M().FindMenu(id)); }
    // Messages 1..count, whose texts sort as their numbers.
    void Numbered(int count) {
        for (int n = 1; n <= count; ++n) {
            char text[24];
            // The zero padding makes the text order follow the number up to 99: "MESSAGE 09" sorts
            // before "MESSAGE 10", where "MESSAGE 9" would sort after it. The 24-byte buffer holds
            // the 10 characters and the terminator.
            std::snprintf(text, sizeof text, "MESSAGE %02d", n);
            PanelMessageBoard::StoreMessage(uint16_t(n), text);
        }
    }
    // Reads the simulated LCD model. UpArrow and DownArrow judge the list's scroll arrows by one
    // pixel each at column 237, so moving where the arrows are drawn means moving these points.
    bool Pixel(int x, int y) { return panel_.Board().Model().Screen().Pixel(x, y); }
    bool UpArrow() { return Pixel(237, 24); }
    bool DownArrow() { return Pixel(237, 39); }
    // The pending message as (memory type, number).
    std::pair<uint32_t, uint32_t> Pending() {
        // Returned as a pair so it compares directly with make_pair(0u, 0u) and with the cases'
        // expected pending values.
        return {M().pending.memoryType, M().pending.messageNumber};
    }
    // Reads the packed request code that the run screens write at row 6 into a zeroed buffer and
    // unpacks it, so tests can check the duration, memory type and number a key press asked for.
    CMsgActivationCode PanelRequest() {
        uint8_t raw[CMsgActivationCode::kSize] = {};
        g_DataBase.ReadText(dbo::requestCode, raw, sizeof raw, 6);
        CMsgActivationCode code;
        code.Unpack(raw);
        return code;
    }
    // Runs message n from the run list, continuously.
    void RunFromList(int n) {
        // The number goes in one digit key at a time, e.g. 12 becomes "1", "2", "enter". Option 1
        // on run options then picks continuous. Seconds(1) gives the display task time to act
        // before the caller looks at the sign.
        panel_.Open(kRunList);
        std::vector<std::string> keys;
        for (char digit : std::to_string(n)) {
            keys.push_back(std::string(1, digit));
        }
        keys.push_back("enter");
        panel_.Press(keys);
        ASSERT_EQ(Current(), kRunOptions);
        panel_.Press({"1"});
        ASSERT_EQ(Current(), kMessageControl);
        panel_.Seconds(1);
    }

    PanelMessageBoard panel_;
};

// Tags are dropped and case is ignored, so "[jl3]accident ahead" sorts as "accident ahead" and the
// order is a, B, z. Message 3, still being modified, and message 5, with an empty text, are left
// out. That leaves three rows, a blank row 5 and no arrows.
TEST_F(MessageScreensTest, TheListSortsThePlainTextsWithoutRegardToCase) {
    PanelMessageBoard::StoreMessage(8, "BRIDGE CLOSED");
    PanelMessageBoard::StoreMessage(4, "[jl3]accident ahead");
    PanelMessageBoard::StoreMessage(2, "zebra");
    PanelMessageBoard::StoreMessage(3, "NOT VALID", status::kModifying);
    PanelMessageBoard::StoreMessage(5, "", status::kValid);
    panel_.Open(kRunList);
    EXPECT_EQ(Row(1), "RUN SAVED MESSAGE");
    EXPECT_EQ(Row(2), "004) accident ahead");
    EXPECT_EQ(Row(3), "008) BRIDGE CLOSED");
    EXPECT_EQ(Row(4), "002) zebra");
    EXPECT_EQ(Row(5), "");
    EXPECT_EQ(Row(8), "PRESS ENTER TO RUN: 0");
    EXPECT_FALSE(UpArrow());
    EXPECT_FALSE(DownArrow());
}

// Rows 2..7 hold six entries, so the pages start at messages 1, 7 and 13. The last page holds only
// message 13, and its other rows are blank in their first 27 columns.
TEST_F(MessageScreensTest, ThirteenMessagesPageBySix) {
    Numbered(13);
    panel_.Open(kRunList);
    EXPECT_EQ(Row(2), "001) MESSAGE 01");
    EXPECT_EQ(Row(7), "006) MESSAGE 06");
    EXPECT_FALSE(UpArrow());
    EXPECT_TRUE(DownArrow());
    panel_.Press({"down"});
    EXPECT_EQ(Row(2), "007) MESSAGE 07");
    EXPECT_TRUE(UpArrow());
    EXPECT_TRUE(DownArrow());
    panel_.Key("End");
    EXPECT_EQ(Row(2), "013) MESSAGE 13");
    for (int row = 3; row <= 7; ++row) {
        EXPECT_EQ(panel_.Tree().RawRow(row).substr(0, 27), std::string(27, ' ')) << row;
    }
    EXPECT_TRUE(UpArrow());
    EXPECT_FALSE(DownArrow());
    // Down on the last page and Up on the first page leave the page as it is. PgUp goes back one
    // page and Home goes to the first.
    panel_.Press({"down"});
    EXPECT_EQ(Row(2), "013) MESSAGE 13") << "no page after the last";
    panel_.Key("PgUp");
    EXPECT_EQ(Row(2), "007) MESSAGE 07");
    panel_.Key("Home");
    EXPECT_EQ(Row(2), "001) MESSAGE 01");
    panel_.Press({"up"});
    EXPECT_EQ(Row(2), "001) MESSAGE 01");
}

TEST_F(MessageScreensTest, ATypedNumberIsMarkedAtOnceAndLookedUpThreePassesLater) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        uint32_t typed;
        int markedRowAtOnce;  // 0: none on the first page
        std::string firstRowLater;
        int markedRowLater;
        std::pair<uint32_t, uint32_t> pending;
    };
    // "3" is on the first page at row 4 (row 2 is message 1). "8" is on page two, so nothing is
    // marked at once; three passes later that page shows 007 on row 2 and 008 marked on row 3. For
    // 1,2,3,4 the typed 123 becomes 1234, which is over 600, so the leading 1 goes and 234 is
    // left. No message 234 is listed, so nothing is marked.
    const std::vector<Case> cases = {
        {"on the page shown", {"3"}, 3, 4, "001) MESSAGE 01", 4, {3, 3}},
        {"on the next page", {"8"}, 8, 0, "007) MESSAGE 07", 3, {3, 8}},
        {"leading digits dropped to fit 600",
         {"1", "2", "3", "4"},
         234,
         0,
         "001) MESSAGE 01",
         0,
         {7, 1}},
    };
    Numbered(13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel_.Open(kRunList);
        // Clearing the pending message first is what lets the check after two passes show that the
        // lookup has not happened yet.
        M().SetPendingMessage(0, 0);
        panel_.Press(c.keys);
        EXPECT_EQ(List(kRunList)->TypedNumber(), c.typed);
        EXPECT_NE(Row(8).find(": " + std::to_string(c.typed)), std::string::npos) << Row(8);
        EXPECT_EQ(Row(2), "001) MESSAGE 01");
        for (int row = 2; row <= 7; ++row) {
            EXPECT_EQ(panel_.Tree().RawRow(row)[0] == '*', row == c.markedRowAtOnce) << row;
        }
        // The lookup comes on the third pass: two passes leave the pending message untouched, and
        // one more moves the page and the mark.
        panel_.Board().Pass(2);
        EXPECT_EQ(Pending(), std::make_pair(0u, 0u)) << "not yet looked up";
        panel_.Board().Pass();
        EXPECT_EQ(Row(2), c.firstRowLater);
        for (int row = 2; row <= 7; ++row) {
            EXPECT_EQ(panel_.Tree().RawRow(row)[0] == '*', row == c.markedRowLater) << row;
        }
        EXPECT_EQ(Pending(), c.pending);
    }
}

// The sorted order is ALPHA 1..7, bravo, Bridge, CHARLIE. Page two starts at ALPHA 7, so B and b
// both show page two with bravo on row 3. Home between the tries restarts from the first page.
TEST_F(MessageScreensTest, ALetterShowsThePageOfTheFirstSummaryWithIt) {
    for (uint16_t n = 1; n <= 7; ++n) {
        PanelMessageBoard::StoreMessage(n, "ALPHA " + std::to_string(n));
    }
    PanelMessageBoard::StoreMessage(20, "bravo");
    PanelMessageBoard::StoreMessage(21, "[jc2]Bridge");
    PanelMessageBoard::StoreMessage(22, "CHARLIE");
    panel_.Open(kRunList);
    panel_.Tree().Type("B");
    EXPECT_EQ(Row(2), "007) ALPHA 7");
    EXPECT_EQ(Row(3), "020) bravo");
    panel_.Key("Home");
    panel_.Tree().Type("b");
    EXPECT_EQ(Row(3), "020) bravo");
    panel_.Key("Home");
    panel_.Tree().Type("z");
    EXPECT_EQ(Row(2), "001) ALPHA 1") << "no summary begins with z";
}

TEST_F(MessageScreensTest, WhichMessagesEachListShows) {
    PanelMessageBoard::StoreMessage(1, "PLAIN");
    PanelMessageBoard::StoreMessage(2, "[ms47,g,0,0,Arrow_21x40.bmp]");
    // Number 501: permanent message 3.
    g_DataBase.SetText(dbo::dmsMessageMultiString, "PERMANENT", 9, kDbSkipValidation, 500);
    // Row 500 counts from 0, like every row index here, so it is list number 501; ListSlot + 1
    // below turns rows back into these numbers.
    g_DataBase.Set(dbo::dmsMessageStatus, status::kValid, kDbSkipValidation, 500);
    struct Case {
        uint32_t signType;
        int list;
        std::vector<uint32_t> numbers;
    };
    // Each case gives the numbers in list order. With sign type 6, the run and preview lists
    // include the graphic-only message 2, and with types 4 and 132 it is left out. The delete list
    // never includes 501.
    const Case cases[] = {
        {6, kRunList, {2, 501, 1}},     {4, kRunList, {501, 1}},  {132, kPreviewList, {501, 1}},
        {6, kPreviewList, {2, 501, 1}}, {6, kDeleteList, {2, 1}}, {4, kDeleteList, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.signType << " " << c.list);
        g_DataBase.Set(dbo::dmsSignType, c.signType, kDbSkipValidation);
        panel_.Open(c.list);
        CLCD_MessageList* list = List(c.list);
        std::vector<uint32_t> numbers;
        for (uint32_t i = 0; i < list->ListLength(); ++i) {
            numbers.push_back(list->ListSlot(i) + 1);
        }
        EXPECT_EQ(numbers, c.numbers);
    }
}

// With nothing stored, the list shows NO MESSAGE on row 4 and no arrows.
TEST_F(MessageScreensTest, BadTextsAreListedByWhatTheyShowOrLeftOut) {
    panel_.Open(kRunList);
    EXPECT_EQ(Row(4), "NO MESSAGE") << "an empty list";
    EXPECT_FALSE(UpArrow());
    EXPECT_FALSE(DownArrow());

    // Of the four texts, only the 2500-byte one is left out. The one with an unknown tag and the
    // one with an unclosed tag stay listed.
    PanelMessageBoard::StoreMessage(1, std::string(2500, 'A'));  // too long to read
    PanelMessageBoard::StoreMessage(2, "[xyz]NO SUCH TAG");      // fails to render
    PanelMessageBoard::StoreMessage(3, std::string(1999, 'W'));
    PanelMessageBoard::StoreMessage(4, "[jl3");  // a tag never closed
    panel_.Open(kRunList);
    std::vector<uint32_t> numbers;
    for (uint32_t i = 0; i < List(kRunList)->ListLength(); ++i) {
        numbers.push_back(List(kRunList)->ListSlot(i) + 1);
    }
    EXPECT_EQ(numbers.size(), 3u);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 1u), 0) << "too long";
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 2u), numbers.end());
    // Each line name is cut to at most 21 characters, so the 1999-byte text shows as its number
    // and 21 Ws.
    for (uint32_t line = 0; line < List(kRunList)->LineCount(); ++line) {
        EXPECT_LE(std::strlen(List(kRunList)->LineName(line)), 21u);
    }
    const std::vector<std::string> rows = panel_.Tree().Rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "003) WWWWWWWWWWWWWWWWWWWWW"), rows.end());
}

TEST_F(MessageScreensTest, SlotsChangingWhileTheListIsShown) {
    panel_.ValidMessage(4, "[jl3]FOUR");
    panel_.ValidMessage(6, "[jl3]SIX");
    panel_.Open(kRunList);
    ASSERT_EQ(Row(2), "004) FOUR");
    // Another writer frees 4 and fills 9: the list keeps what it was built from.
    g_DataBase.Set(dbo::dmsMessageStatus, status::kNotUsed, kDbSkipValidation, 3);
    // Row 3 is message 4, so this frees FOUR while the shown list still holds it. A pass does not
    // rebuild the list: FOUR stays on row 2 and row 4 stays blank.
    PanelMessageBoard::StoreMessage(9, "NINE");
    panel_.Board().Pass();
    EXPECT_EQ(Row(2), "004) FOUR");
    EXPECT_EQ(Row(4), "");
    // Run anyway: the display refuses the freed message and the sign stays dark.
    panel_.Press({"4", "enter", "1"});
    EXPECT_EQ(Current(), kMessageControl);
    panel_.Seconds(1);
    // The run request reaches the display, which finds slot 4 not in use. The sign stays dark and
    // the activation error differs from 2, the value the preview tests expect after a successful
    // run.
    EXPECT_EQ(panel_.Lit(), 0u);
    EXPECT_NE(g_DataBase.Get(dbo::dmsActivateMsgError), 2u);
    // Entered afresh, the list shows the table as it is now.
    panel_.Open(kRunList);
    // Rebuilt on entry: NINE sorts before SIX, and FOUR is gone.
    EXPECT_EQ(Row(2), "009) NINE");
    EXPECT_EQ(Row(3), "006) SIX");
}

// The two cases share one fixture. Both messages are stored valid again at the start of each case,
// because the first case deletes 5.
TEST_F(MessageScreensTest, RunningBlankingAndDeletingOnTheSign) {
    struct Case {
        const char* what;
        int deleted;
        bool darkAfter;
    };
    const Case cases[] = {
        {"another message", 5, false},
        {"the running message blanks the sign", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel_.ValidMessage(4, "[jl3]FOUR");
        panel_.ValidMessage(5, "[jl3]FIVE");
        RunFromList(4);
        // Row 3 is message 4. The table source must record the memory type, number and CRC of the
        // message the run list started.
        const uint16_t crc = uint16_t(g_DataBase.Get(dbo::dmsMessageCRC, 3));
        EXPECT_EQ(PanelMessageBoard::TableSource().memoryType, memory_type::kChangeable);
        EXPECT_EQ(PanelMessageBoard::TableSource().messageNumber, 4);
        EXPECT_EQ(PanelMessageBoard::TableSource().crc, crc);
        EXPECT_EQ(g_DataBase.Get(dbo::dmsMsgSourceMode), 2u);
        ASSERT_GT(panel_.Lit(), 0u);

        panel_.Open(kDeleteList);
        panel_.Press({std::to_string(c.deleted), "enter"});
        ASSERT_EQ(Current(), kDeleteConfirmation);
        EXPECT_EQ(Row(2), "1) DELETE MESSAGE " + std::to_string(c.deleted));
        EXPECT_EQ(Row(3), "2) DO NOT DELETE");
        // The warning rows appear only when the message to delete is the one running.
        EXPECT_EQ(Row(6), c.darkAfter ? "MESSAGE IS RUNNING" : "");
        EXPECT_EQ(Row(7), c.darkAfter ? "THIS WILL BLANK DISPLAY" : "");
        panel_.Press({"1"});
        EXPECT_EQ(Current(), kMessageControl);
        panel_.Seconds(1);
        EXPECT_EQ(PanelMessageBoard::Status(uint16_t(c.deleted)), status::kNotUsed);
        // Deleting the running message darkens the sign and turns the source to blank. Deleting
        // another message leaves both as they were.
        EXPECT_EQ(panel_.Lit() == 0, c.darkAfter);
        EXPECT_EQ(PanelMessageBoard::TableSource().memoryType,
                  c.darkAfter ? memory_type::kBlank : memory_type::kChangeable);
    }
}

TEST_F(MessageScreensTest, BlankDisplayDarkensTheSignOnlyWhenConfirmed) {
    panel_.ValidMessage(4, "[jl3]FOUR");
    RunFromList(4);
    ASSERT_GT(panel_.Lit(), 0u);
    panel_.Open(kBlank);
    EXPECT_EQ(Row(2), "1) CONFIRM");
    EXPECT_EQ(Row(3), "2) CANCEL");
    // Cancel returns to message control, and the sign is still lit a second later.
    panel_.Press({"2"});
    EXPECT_EQ(Current(), kMessageControl);
    panel_.Seconds(1);
    EXPECT_GT(panel_.Lit(), 0u);
    panel_.Open(kBlank);
    panel_.Press({"1"});
    EXPECT_EQ(Current(), kMessageControl);
    panel_.Seconds(1);
    EXPECT_EQ(panel_.Lit(), 0u);
    EXPECT_EQ(PanelMessageBoard::TableSource().memoryType, memory_type::kBlank);
}

TEST_F(MessageScreensTest, RunOptionsAndDuration) {
    panel_.ValidMessage(4, "[jl3]FOUR");
    panel_.Open(kRunList);
    panel_.Press({"4", "enter"});
    ASSERT_EQ(Current(), kRunOptions);
    // The run options screen is entered as a child of the run list, which is where its Go Back key
    // returns.
    EXPECT_EQ(M().FindMenu(kRunOptions)->parent->menuId, kRunList);
    EXPECT_EQ(Row(2), "1) RUN CONTINUOUS");
    EXPECT_EQ(Row(5), "4) GO BACK");
    panel_.Press({"4"});
    EXPECT_EQ(Current(), kRunList);
    // Going back resets the typed number, so the list shows 0 again.
    EXPECT_EQ(List(kRunList)->TypedNumber(), 0u) << "entered afresh";
    panel_.Press({"4", "enter", "2"});
    ASSERT_EQ(Current(), kDuration);
    EXPECT_EQ(Row(4), "DURATION: 0");
    EXPECT_EQ(Row(8), "ENTER DURATION IN MINUTES");
    panel_.Press({"enter"});
    // A duration of 0 is refused and the screen stays open.
    EXPECT_EQ(Current(), kDuration) << "a duration of 0 is ignored";
    // The typed 1234 becomes 12345, which is over 9999, so the leading 1 is dropped and 2345 is
    // left.
    panel_.Press({"1", "2", "3", "4", "5", "enter"});
    EXPECT_EQ(Current(), kMessageControl);
    const CMsgActivationCode code = PanelRequest();
    EXPECT_EQ(code.duration, 2345) << "leading digits dropped to fit 9999";
    EXPECT_EQ(code.memoryType, memory_type::kChangeable);
    EXPECT_EQ(code.messageNumber, 4);
    panel_.Seconds(1);
    EXPECT_GT(panel_.Lit(), 0u);

    panel_.Open(kRunList);
    panel_.Press({"4", "enter", "3"});
    // Option 3 returns to message control without writing a new request.
    EXPECT_EQ(Current(), kMessageControl) << "do not run";
}

TEST_F(MessageScreensTest, SavingWhatTheEditorLeft) {
    // Fills the edit record as the editor leaves it and clears the pending message. It then opens
    // the save screen from the editor on the panel's thread, and one pass lets the screen draw
    // before the rows are read.
    const auto edit = [&](uint16_t number, const char* text) {
        M().editRecord.messageNumber = number;
        std::strcpy(M().editRecord.text, text);
        M().editRecord.textLength = uint32_t(std::strlen(text));
        std::strcpy(M().editRecord.owner, "LOCAL EDITOR");
        M().SetPendingMessage(0, 0);
        panel_.OnThread([&] { M().GotoMenu(kSave, M().FindMenu(kEditor)); });
        panel_.Board().Pass();
    };
    // Save in the edited number: run options with the message pending.
    edit(9, "[jl3]SAVED");
    EXPECT_EQ(Row(2), "1) SAVE IN 9");
    EXPECT_EQ(Row(5), "4) GO BACK");
    panel_.Press({"1"});
    EXPECT_EQ(Current(), kRunOptions);
    EXPECT_EQ(PanelMessageBoard::Status(9), status::kValid);
    EXPECT_EQ(Pending(), std::make_pair(3u, 9u));

    // Save as a valid slot asks first; 2 goes back with the number cleared and nothing pending.
    PanelMessageBoard::StoreMessage(12, "TWELVE");
    edit(9, "[jl3]OTHER");
    panel_.Press({"2"});
    ASSERT_EQ(Current(), kSaveAs);
    EXPECT_EQ(Row(4), "ENTER SLOT NUMBER: 0");
    EXPECT_EQ(Row(8), "");
    panel_.Press({"enter"});
    // Slot 0 is ignored, like a duration of 0, and the Enter prompt shows only once a number has
    // been typed.
    EXPECT_EQ(Current(), kSaveAs) << "slot 0 is ignored";
    panel_.Press({"1", "2"});
    EXPECT_EQ(Row(8), "PRESS ENTER TO SAVE");
    panel_.Press({"enter"});
    ASSERT_EQ(Current(), kSlotUsed);
    EXPECT_EQ(Row(2), "1) CONFIRM (OVERWRITE)");
    // Slot 12 holds a valid message, so Enter goes to the overwrite screen and records 12 as the
    // slot to overwrite.
    EXPECT_EQ(M().pending.slotToOverwrite, 12);
    panel_.Key("Esc");
    EXPECT_EQ(Current(), kSlotUsed) << "every key is taken";
    // A pending message is set on purpose, so the next check can show that option 2 clears it as
    // well as the typed slot.
    M().SetPendingMessage(3, 9);
    panel_.Press({"2"});
    EXPECT_EQ(Current(), kSaveAs);
    EXPECT_EQ(dynamic_cast<CLCD_MessageSaveAs*>(M().FindMenu(kSaveAs))->Slot(), 0u);
    EXPECT_EQ(Pending(), std::make_pair(0u, 0u));
    // Confirmed, the slot is overwritten.
    panel_.Press({"1", "2", "enter", "1"});
    EXPECT_EQ(Current(), kRunOptions);
    EXPECT_EQ(M().editRecord.messageNumber, 12);
    EXPECT_EQ(Pending(), std::make_pair(3u, 12u));
    char text[32] = {};
    // Row 11 is message 12. Reading one byte less than the buffer keeps its last zero byte, so the
    // text is terminated for EXPECT_STREQ.
    g_DataBase.ReadText(dbo::dmsMessageMultiString, text, sizeof text - 1, 11);
    EXPECT_STREQ(text, "[jl3]OTHER");

    // Save as a free slot saves there; a text that does not validate returns to message control.
    edit(9, "[xyz]BROKEN");
    // The text fails to validate, so nothing is written and slot 15 stays not in use.
    panel_.Press({"2", "1", "5", "enter"});
    EXPECT_EQ(Current(), kMessageControl);
    EXPECT_EQ(PanelMessageBoard::Status(15), status::kNotUsed);

    // 3 does not save; 4 and Esc go back to the editor.
    edit(9, "[jl3]UNSAVED");
    panel_.Press({"3"});
    EXPECT_EQ(Current(), kMessageControl);
    edit(9, "[jl3]UNSAVED");
    panel_.Press({"4"});
    EXPECT_EQ(Current(), kEditor);
    edit(9, "[jl3]UNSAVED");
    panel_.Key("Esc");
    EXPECT_EQ(Current(), kEditor);
}

TEST_F(MessageScreensTest, MessageControlKey4NeedsAFreeSlot) {
    panel_.Open(kMessageControl);
    EXPECT_EQ(Row(1), "MESSAGE CONTROL");
    EXPECT_EQ(Row(2), "1) RUN SAVED MESSAGE");
    for (uint16_t n = 1; n <= 500; ++n) {
        // Every one of the 500 rows is marked valid, so key 4 finds no free slot and stays on
        // message control.
        g_DataBase.Set(dbo::dmsMessageStatus, status::kValid, kDbSkipValidation, n - 1u);
    }
    panel_.Press({"4"});
    EXPECT_EQ(Current(), kMessageControl) << "every slot in use";
    // Freeing row 41 makes message 42 the slot the editor opens with.
    g_DataBase.Set(dbo::dmsMessageStatus, status::kNotUsed, kDbSkipValidation, 41);
    panel_.Press({"4"});
    EXPECT_EQ(Current(), kEditor);
    EXPECT_EQ(M().editRecord.messageNumber, 42);
}

// Fonts are offered from the rows of the font table, but defaultFont holds a font number, as a
// message's font tag does: a downloaded font need not sit in the row of its number.
TEST_F(MessageScreensTest, OnlyFontsThatFitTheSignAreOffered) {
    // Rows 0..4 hold these fonts. EMPTY has height 0, TOO TALL is taller than the 32-pixel sign
    // and NO NUMBER has number 0, and none of them is offered. FULL, at height 32, fits exactly,
    // so the list shows SMALL and FULL.
    const struct {
        uint32_t height;
        uint32_t number;
        const char* name;
    } fonts[] = {{0, 0, "EMPTY"},
                 {7, 7, "SMALL"},
                 {40, 3, "TOO TALL"},
                 {32, 2, "FULL"},
                 {8, 0, "NO NUMBER"}};
    // Rows 5..19 are cleared too, so fonts already in the table cannot show up among the choices.
    for (uint32_t i = 0; i < 20; ++i) {
        const bool listed = i < std::size(fonts);
        const char* name = listed ? fonts[i].name : "";
        g_DataBase.Set(dbo::fontHeight, listed ? fonts[i].height : 0, kDbSkipValidation, i);
        g_DataBase.Set(dbo::fontNumber, listed ? fonts[i].number : 0, kDbSkipValidation, i);
        g_DataBase.SetText(dbo::fontName, name, uint32_t(std::strlen(name)), kDbSkipValidation, i);
    }
    g_DataBase.Set(dbo::vmsSignHeightPixels, 32, kDbSkipValidation);
    // 2 is FULL's number, though FULL sits in row 3.
    g_DataBase.Set(dbo::defaultFont, 2, kDbSkipValidation);
    panel_.Open(kDefaultFont);
    EXPECT_EQ(Row(2), "1) SMALL");
    EXPECT_EQ(Row(3), "2) FULL");
    EXPECT_EQ(Row(4), "");
    panel_.Press({"1"});
    // Choice 1 is the font in row 1, and its number, 7, is what gets stored.
    EXPECT_EQ(g_DataBase.Get(dbo::defaultFont), 7u) << "SMALL's number, not its row";
    // Its line in the list it belongs to shows the name of the font of that number.
    EXPECT_EQ(Current(), 47);
    panel_.Press({"down"});
    EXPECT_EQ(Row(2).substr(0, 15), "1) DEFAULT FONT");
    EXPECT_EQ(Row(2).substr(Row(2).size() - 5), "SMALL");
}

class FrenchMessageScreensTest : public MessageScreensTest {
protected:
    // Only the language passed to the board changes, so every helper of the base fixture works as
    // before.
    FrenchMessageScreensTest() : MessageScreensTest(2) {}
};

TEST_F(FrenchMessageScreensTest, FrenchTexts) {
    panel_.Open(kRunList);
    EXPECT_EQ(Row(1), "AFFICHER MESSAGE");
    EXPECT_EQ(Row(4), "AUCUN MESSAGE");
    EXPECT_EQ(Row(8), "ENTER POUR AFFICHER: 0");
    panel_.Open(kRunOptions);
    EXPECT_EQ(Row(2), "1) AFFICHAGE CONTINU");
    EXPECT_EQ(Row(5), "4) RETOUR");
    panel_.Open(kDuration);
    EXPECT_EQ(Row(4), "DUREE: 0");
    EXPECT_EQ(Row(8), "ENTRER LA DUREE EN MINUTES");
    panel_.Open(kBlank);
    EXPECT_EQ(Row(1), "METTRE AU NOIR");
    EXPECT_EQ(Row(2), "1) CONFIRMER");
    // Message 7 is made pending, and later put in the edit record, so the delete and save screens
    // have a number to show in their rows.
    M().SetPendingMessage(3, 7);
    panel_.Open(kDeleteConfirmation);
    EXPECT_EQ(Row(2), "1) SUPPRIMER LE MESSAGE 7");
    EXPECT_EQ(Row(3), "2) NE PAS SUPPRIMER");
    M().editRecord.messageNumber = 7;
    panel_.Open(kSave);
    EXPECT_EQ(Row(2), "1) ENREGISTRER DANS 7");
    EXPECT_EQ(Row(5), "4) RETOURNER EN EDITION");
    panel_.Open(kSaveAs);
    EXPECT_EQ(Row(4), "NUMERO DU MESSAGE: 0");
    panel_.Open(kSlotUsed);
    EXPECT_EQ(Row(3), "2) CHOISIR UN AUTRE NUMERO");
}

}  // namespace

}  // namespace
}  // namespace message_screens_test
