// The panel's message services against the factory database and a real display task: the status
// requests and their polls, saving the edit record, activation through request slot 6 and the
// running check, a new message for the editor and the arrow messages of Ctrl+F1..F8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "panel/arrow_messages.h"
#include "panel/message_status_request.h"
#include "panel/tests/panel_message_board.h"
#include "render/msg_activation_code.h"

namespace message_services_test {
namespace {

namespace {

using panel_test::PanelMessageBoard;
using panel_test::Record;
namespace status = message_status;

// Returns the text an object holds at a zero-based row. Message n lives at row n − 1. The returned
// length is clamped to the 2100-byte buffer, so a larger reported length cannot build a string
// past the buffer's end.
std::string Text(const DbObject& object, uint32_t row) {
    char text[2100] = {};
    const uint32_t length = g_DataBase.ReadText(object, text, sizeof text, row);
    return std::string(text, length < sizeof text ? length : sizeof text);
}

// Each test drives the manager of one PanelMessageBoard. Manager calls go through Run so they
// execute on the board's own thread rather than the test's.
class MessageServicesTest : public ::testing::Test {
protected:
    // The manager's operation on its own thread, with the ticks it took.
    int Run(const std::function<int()>& operation, ULONG* ticks = nullptr) {
        // Stays -1 if the board never runs the operation, so a skipped call cannot pass for a
        // result of 0 or 1.
        int result = -1;
        // Ticks are the board clock's difference across the call; a poll that waits shows up here.
        const ULONG start = panel_.Board().Now();
        panel_.OnThread([&] { result = operation(); });
        if (ticks != nullptr) {
            *ticks = panel_.Board().Now() - start;
        }
        return result;
    }
    CLCD_Manager& M() { return panel_.M(); }

    PanelMessageBoard panel_;
};

// Message 9 is stored with each case's status before the request. With store notification disabled
// the display task never serves it. The status then keeps the request value, and the call returns
// 0 only after 150 ticks. With notification on, the answer arrives after 10 ticks.
TEST_F(MessageServicesTest, StatusRequestsPollUntilTheDisplayTaskServesThem) {
    struct Case {
        const char* what;
        uint32_t before;
        uint32_t request;
        uint32_t wanted;
        bool notices;
        int result;
        uint32_t after;
        ULONG ticks;
    };
    const Case cases[] = {
        {"served at the first poll", status::kNotUsed, status::kModifyReq, status::kModifying, true,
         1, status::kModifying, 10},
        {"freed", status::kValid, status::kNotUsedReq, status::kNotUsed, true, 1, status::kNotUsed,
         10},
        {"refused by the store: the status is not the request", status::kNotUsed,
         status::kValidateReq, status::kValid, true, 0, status::kNotUsed, 10},
        {"never served: five polls, 150 ticks", status::kNotUsed, status::kModifyReq,
         status::kModifying, false, 0, status::kModifyReq, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The request below names row 8, the zero-based row of this message 9.
        PanelMessageBoard::StoreMessage(9, "TEXT", c.before);
        g_DataBase.SetNotificationEnabled(c.notices);
        ULONG ticks = 0;
        EXPECT_EQ(Run([&] { return RequestMessageStatus(8, c.request, c.wanted); }, &ticks),
                  c.result);
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(PanelMessageBoard::Status(9), c.after);
        // Notification is enabled again after every case, so a disabled case cannot leak into the
        // next one or into the row-600 check.
        g_DataBase.SetNotificationEnabled(true);
    }
    // Rows end at 499 (500 messages, as the loop further down fills them), so row 600 has no
    // status to request.
    EXPECT_EQ(Run([] { return RequestMessageStatus(600, status::kModifyReq, status::kModifying); }),
              0)
        << "no row past the table";
}

// Saving validates the edit record's text into its slot. On success the slot is marked as the
// pending changeable message. A failed validation returns the slot to notUsed, and number 0 saves
// nothing.
TEST_F(MessageServicesTest, SavingTheEditRecord) {
    struct Case {
        const char* what;
        uint16_t number;
        uint32_t before;
        const char* text;
        int result;
        uint32_t after;
    };
    const Case cases[] = {
        {"a free slot", 5, status::kNotUsed, "[jl2]NEW TEXT", 1, status::kValid},
        {"a valid slot is freed first", 6, status::kValid, "[jl2]REPLACED", 1, status::kValid},
        {"text that fails validation goes back to notUsed", 7, status::kNotUsed, "[xyz]BROKEN", 0,
         status::kNotUsed},
        {"no edited message", 0, status::kNotUsed, "NOTHING", 0, status::kNotUsed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.number != 0) {
            PanelMessageBoard::StoreMessage(c.number, "OLD", c.before);
        }
        // Clears the pending message so a failed case can be told apart from the previous case's
        // leftover.
        M().SetPendingMessage(0, 0);
        M().editRecord.messageNumber = c.number;
        std::strcpy(M().editRecord.text, c.text);
        M().editRecord.textLength = uint32_t(std::strlen(c.text));
        std::strcpy(M().editRecord.owner, "LOCAL EDITOR");
        M().editRecord.runTimePriority = 190;
        M().editRecord.beacon = 7;
        EXPECT_EQ(Run([&] { return M().SaveEditedMessage(); }), c.result);
        // With no message number there is no slot to inspect, only the return value.
        if (c.number == 0) {
            continue;
        }
        EXPECT_EQ(PanelMessageBoard::Status(c.number), c.after);
        if (c.result == 1) {
            EXPECT_EQ(Text(dbo::dmsMessageMultiString, c.number - 1u), c.text);
            EXPECT_EQ(Text(dbo::dmsMessageOwner, c.number - 1u), "LOCAL EDITOR");
            EXPECT_EQ(g_DataBase.Get(dbo::dmsMessageRunTimePriority, c.number - 1u), 190u);
            // The editor's beacon of 7 is read back as 1.
            EXPECT_EQ(g_DataBase.Get(dbo::dmsMessageBeacon, c.number - 1u), 1u);
            EXPECT_NE(g_DataBase.Get(dbo::dmsMessageCRC, c.number - 1u), 0u);
            EXPECT_EQ(M().pending.memoryType, memory_type::kChangeable);
            EXPECT_EQ(M().pending.messageNumber, c.number);
        } else {
            // The pending message was cleared above, so 0 here means the failed save never set it.
            EXPECT_EQ(M().pending.memoryType, 0u);
        }
    }
}

// Notification is off so slot 6 keeps exactly what ActivatePendingMessage wrote. The CRC comes
// from the table of the memory type, and the permanent count is 3. So type 2 number 5 and type 2
// number 0 are refused with the invalid-permanent line. Type 4 number 3 reads volatile row 2,
// while type 4 number 9 and type 9 are refused. Types 6 and 7 succeed with CRC 0.
TEST_F(MessageServicesTest, ActivationRequestsCarryTheCrcOfTheirMemoryType) {
    g_DataBase.SetNotificationEnabled(false);  // the request stays as written
    g_DataBase.Set(dbo::dmsMessageCRC, 0x1111, kDbSkipValidation, 3);
    g_DataBase.Set(dbo::dmsMessageCRCPermanent, 0x2222, kDbSkipValidation, 1);
    g_DataBase.Set(dbo::dmsMessageCRC, 0x3333, kDbSkipValidation, 500);
    g_DataBase.Set(dbo::dmsMessageCRCVolatile, 0x4444, kDbSkipValidation, 2);
    g_DataBase.Set(dbo::dmsNumPermanentMsg, 3, kDbSkipValidation);
    struct Case {
        uint32_t memoryType;
        uint32_t number;
        int result;
        uint16_t crc;
        bool invalidPermanent;
    };
    const Case cases[] = {
        {3, 4, 1, 0x1111, false}, {2, 2, 1, 0x2222, false}, {2, 3, 1, 0x3333, false},
        {2, 5, 0, 0, true},       {2, 0, 0, 0, true},       {4, 3, 1, 0x4444, false},
        {4, 9, 0, 0, false},      {6, 1, 1, 0, false},      {7, 1, 1, 0, false},
        {3, 0, 0, 0, false},      {9, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.memoryType << "/" << c.number);
        Record().console.clear();
        // Source mode is reset each case, so the 2 checked below proves this call wrote slot 6
        // again, refused cases included.
        g_DataBase.Set(dbo::requestSourceMode, 0, 0, 6);
        M().SetPendingMessage(c.memoryType, c.number);
        EXPECT_EQ(Run([&] { return M().ActivatePendingMessage(30); }), c.result);
        EXPECT_EQ(g_DataBase.Get(dbo::requestSourceMode, 6), 2u);
        EXPECT_EQ(g_DataBase.Get(dbo::requestOrigin, 6), 2u);
        // The code must come back at its full packed size, or the unpacked fields below would be
        // partly zero.
        uint8_t raw[CMsgActivationCode::kSize] = {};
        ASSERT_EQ(g_DataBase.ReadText(dbo::requestCode, raw, sizeof raw, 6), sizeof raw);
        CMsgActivationCode code;
        code.Unpack(raw);
        EXPECT_EQ(code.duration, 30);
        // Priority is always 255 and the duration is the 30 passed in, whatever the case.
        EXPECT_EQ(code.priority, 255);
        EXPECT_EQ(code.memoryType, c.memoryType);
        EXPECT_EQ(code.messageNumber, c.number);
        EXPECT_EQ(code.crc, c.crc);
        EXPECT_EQ(Record().console.find("trying to activate an invalid permanent message") !=
                      std::string::npos,
                  c.invalidPermanent);
    }
    // A permanent count beyond the table: numbers past its last row are still refused.
    g_DataBase.Set(dbo::dmsNumPermanentMsg, 300, kDbSkipValidation);
    M().SetPendingMessage(memory_type::kPermanent, 103);
    EXPECT_EQ(Run([&] { return M().ActivatePendingMessage(30); }), 0);
    M().SetPendingMessage(memory_type::kPermanent, 102);
    EXPECT_EQ(Run([&] { return M().ActivatePendingMessage(30); }), 1);
}

// Message 4's CRC is read from row 3 before activation so it can be compared with the source the
// display table ends up running.
TEST_F(MessageServicesTest, TheActivatedMessageRunsFromTheLocalSource) {
    panel_.ValidMessage(4, "[jl3]FOUR");
    const uint16_t crc = uint16_t(g_DataBase.Get(dbo::dmsMessageCRC, 3));
    M().SetPendingMessage(memory_type::kChangeable, 4);
    EXPECT_EQ(Run([&] { return M().ActivatePendingMessage(CLCD_Manager::kNoDurationLimit); }), 1);
    // One board second lets the display task take the request from its slot before the running
    // source is read.
    panel_.Seconds(1);
    const CMsgIDCode source = PanelMessageBoard::TableSource();
    EXPECT_EQ(source.memoryType, memory_type::kChangeable);
    EXPECT_EQ(source.messageNumber, 4);
    EXPECT_EQ(source.crc, crc);
    EXPECT_EQ(g_DataBase.Get(dbo::dmsMsgSourceMode), 2u);
    EXPECT_GT(panel_.Lit(), 0u);
    // Only the pair (3, 4) reports running; another number or another first argument gives 0.
    EXPECT_EQ(Run([&] { return M().IsMessageRunning(3, 4); }), 1);
    EXPECT_EQ(Run([&] { return M().IsMessageRunning(3, 5); }), 0);
    EXPECT_EQ(Run([&] { return M().IsMessageRunning(2, 4); }), 0);
}

// Message 1 is in use, so the new message takes slot 2 and the editor opens.
TEST_F(MessageServicesTest, ANewMessageTakesTheFirstFreeSlot) {
    panel_.LogIn();
    PanelMessageBoard::StoreMessage(1, "IN USE");
    EXPECT_EQ(Run([&] { return M().EditNewMessage(); }), 1);
    EXPECT_EQ(M().editRecord.messageNumber, 2);
    EXPECT_EQ(M().CurrentScreen()->menuId, CLCD_Manager::kEditorId);

    // F4 with every slot in use: the screen stays.
    M().GotoMenu(CLCD_Manager::kMessageControlId, nullptr);
    // Every slot is marked valid directly, skipping validation, so no free slot remains for F4.
    for (uint16_t n = 1; n <= 500; ++n) {
        g_DataBase.Set(dbo::dmsMessageStatus, status::kValid, kDbSkipValidation, n - 1u);
    }
    Record().console.clear();
    panel_.Key("F4");
    EXPECT_EQ(M().CurrentScreen()->menuId, CLCD_Manager::kMessageControlId);
    // The failed attempt also resets the edit record's number from the 2 set above.
    EXPECT_EQ(M().editRecord.messageNumber, 0);
    EXPECT_NE(Record().console.find("failed to find the desired menu:195!"), std::string::npos);
}

// Keys 0 to 7 each have a page text chosen by sign type. Sign types 4 and 0x84 give the same text
// for key 5. Keys outside 0 to 7 give an empty text and length 0.
TEST(ArrowMessageTextTest, EachKeyHasItsPagesInTheSetOfTheSignType) {
    struct Case {
        int key;
        uint32_t signType;
        const char* text;
    };
    const Case cases[] = {
        {5, 4, "[pt6o0][ms47,g,0,0,ArrowDouble3_21x40.bmp][np][ms47,g,0,0,Blank_21x40.bmp]"},
        {5, 0x84, "[pt6o0][ms47,g,0,0,ArrowDouble3_21x40.bmp][np][ms47,g,0,0,Blank_21x40.bmp]"},
        {6, 6, "[pt6o0][ms47,g,0,0,ArrowLeft3_27x48.bmp][np][ms47,g,0,0,Blank_27x48.bmp]"},
        {0, 2,
         "[pt6o0][ms47,g,0,0,ChevronLeft3_27x48.bmp][np][ms47,g,0,0,Blank_27x48.bmp][np]"
         "[ms47,g,0,0,ChevronLeft1_27x48.bmp][np][ms47,g,0,0,ChevronLeft2_27x48.bmp]"},
        {-1, 4, ""},
        {8, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        char text[256];
        // The returned length is the text's strlen, not counting the terminator.
        EXPECT_EQ(ArrowMessageText(c.key, c.signType, text, sizeof text), std::strlen(c.text));
        EXPECT_STREQ(text, c.text);
    }
    char small[40];
    // The 40-byte buffer is shorter than key 5's text. Nothing is written and the buffer holds an
    // empty string rather than a cut prefix.
    EXPECT_EQ(ArrowMessageText(5, 4, small, sizeof small), 0u) << "cut texts are not stored";
    EXPECT_STREQ(small, "");
}

// Ctrl+F6 writes the same text as key 5 for sign type 4 into changeable 500 (row 499) at priority
// 255. The old text is replaced.
TEST_F(MessageServicesTest, CtrlF6StoresTheArrowTextInChangeable500) {
    panel_.LogIn();
    g_DataBase.Set(dbo::dmsSignType, 4, kDbSkipValidation);
    PanelMessageBoard::StoreMessage(500, "OLD ARROW");
    panel_.Key("ctrl+F6");
    EXPECT_EQ(Text(dbo::dmsMessageMultiString, 499),
              "[pt6o0][ms47,g,0,0,ArrowDouble3_21x40.bmp][np][ms47,g,0,0,Blank_21x40.bmp]");
    EXPECT_EQ(g_DataBase.Get(dbo::dmsMessageRunTimePriority, 499), 255u);
    // Without those bitmaps the text is not valid: the run options are not offered.
    EXPECT_EQ(PanelMessageBoard::Status(500), status::kError);
    EXPECT_NE(Record().console.find("Failed to validate changeable 500\n"), std::string::npos);
    EXPECT_EQ(M().CurrentScreen()->menuId, 3);
}

// Ctrl+F8 must first free slot 500. The store refuses that while another writer's modifyReq is
// pending, so the slot's text and status are kept unchanged.
TEST_F(MessageServicesTest, AnArrowMessageThatCannotFreeItsSlotLeavesItAlone) {
    panel_.LogIn();
    // A request of another writer still pending: the store refuses notUsedReq from modifyReq.
    PanelMessageBoard::StoreMessage(500, "BUSY", status::kModifyReq);
    panel_.Key("ctrl+F8");
    EXPECT_NE(Record().console.find("Failed to free changeable 500\n"), std::string::npos);
    EXPECT_EQ(Text(dbo::dmsMessageMultiString, 499), "BUSY");
    EXPECT_EQ(PanelMessageBoard::Status(500), status::kModifyReq);
    // The panel still returns to screen 3 after the refused free, as it does after the failed
    // validation above.
    EXPECT_EQ(M().CurrentScreen()->menuId, 3);
}

}  // namespace

}  // namespace
}  // namespace message_services_test
