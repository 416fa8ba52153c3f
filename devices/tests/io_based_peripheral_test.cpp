// The I/O-based peripherals on a running simulated board: the message switches (positions,
// offsets, the switch message table, release, priority mode), the surge suppressor's debounce
// into the power table, the blank button with its trap and indicator, the current message on
// outputs, and the descriptors and table entries that activate nothing.
#include "devices/io_based_peripheral.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/tests/dcio_fixture.h"
#include "render/msg_activation_code.h"

namespace io_based_peripheral_test {
namespace {

namespace {

using testing_support::Captured;
using testing_support::SentTraps;

// CAN id of the simulated board model; the board descriptor in the constructor begins with the
// same value in hex, 42200.
constexpr uint32_t kCanId = 0x42200;

// Descriptors name this board as 32, hex for 50. Input point p is bit p - 24 of the model's
// levels, so points 24-27 are bits 0-3 and point 28 is bit 4. A 0 bit is an active input.
class IoTest : public testing_support::DcioBoardTest {
protected:
    IoTest() {
        // Every input starts high at 0xFFFFFFFF, so every switch begins released.
        model_ = &BoardModel(kCanId, {"version=4", "in=0xFFFFFFFF"});
        board_ = Board(50, "42200,F0,FF,F0,F0,1");
        Round(board_, 3);
    }
    // A peripheral on the board; the board (restarting for its new owner) runs again.
    CIO_BasedPeripheral* Add(uint16_t id, const char* descriptor, uint16_t slot = 1) {
        // Io returns null for a refused descriptor. The board is still run and checked, so callers
        // test the result with ASSERT_NE afterwards.
        CIO_BasedPeripheral* made = Io(id, descriptor, slot);
        Round(board_, 3);
        EXPECT_TRUE(board_->IsRunning());
        return made;
    }
    void Inputs(uint32_t levels) {
        std::string error;
        // The model takes its levels as a decimal string; a refused value fails the test with the
        // model's error text.
        ASSERT_TRUE(model_->Set("in", std::to_string(levels), &error)) << error;
    }
    // The inputs reach the board and its owners' Update: a request, then its reply taken.
    void Fresh(uint32_t levels) {
        Inputs(levels);
        Round(board_, 2);
    }
    // What slot 6 holds, and it emptied again.
    std::vector<uint8_t> TakeRequest() {
        // Reading and then clearing row 6 means each check sees only what was written since the
        // previous take. An empty vector means no request was written at all.
        std::vector<uint8_t> code = s_.Octets(dbo::requestCode, 6);
        store_.SetText(dbo::requestCode, "", 0, 0, 6);
        return code;
    }
    static std::vector<uint8_t> Code(uint8_t type, uint16_t number, uint16_t crc,
                                     uint8_t priority = 190) {
        // Twelve octets: two 0xFF, the priority (190 by default, 255 for the blank button), the
        // type, the number and CRC each high octet first, then four zeros. Code(3, 6, 0x1234) is
        // FF FF BE 03 00 06 12 34 00 00 00 00.
        return {0xFF,
                0xFF,
                priority,
                type,
                uint8_t(number >> 8),
                uint8_t(number),
                uint8_t(crc >> 8),
                uint8_t(crc),
                0,
                0,
                0,
                0};
    }
    void SwitchEntry(uint32_t position, std::vector<uint8_t> octets) {
        // Validation is skipped so a malformed entry, such as the three-octet one in the first
        // test, is stored as given.
        store_.SetText(dbo::switchMessageCode, octets.data(), uint32_t(octets.size()),
                       kDbSkipValidation, position);
    }
    void Showing(uint8_t type, uint16_t number) {
        // The id is the type, the number high octet then low, and two zeros; the tests use it to
        // mark which message is being shown.
        const uint8_t id[5] = {type, uint8_t(number >> 8), uint8_t(number), 0, 0};
        store_.SetText(dbo::dmsMsgTableSource, id, 5, kDbSkipValidation);
    }

    sim::DcioBoardModel* model_ = nullptr;
    DCIO* board_ = nullptr;
};

// "SWITCH BINARY1" on points 24-27, message offset 3: one active (0) input picks its position.
TEST_F(IoTest, ABinarySwitchRequestsThePositionsMessage) {
    store_.Set(dbo::dmsMessageCRC, 0x1234, kDbSkipValidation, 5);  // changeable message 6
    store_.Set(dbo::dmsMessageCRC, 0x4321, kDbSkipValidation, 499);
    // Descriptor fields in hex: first point 0x18 (24), board 0x32, four points, then priority
    // mode, blank delay, offset and momentary, as the later tests vary them.
    CIO_BasedPeripheral* sw = Add(560, "18,32,4,0,0,3,0");
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->pollDivider, 1);
    SwitchEntry(1, {2, 0, 7, 0xAB, 0xCD});  // position 1: permanent message 7
    SwitchEntry(3, {3, 0, 9});              // position 3: neither empty nor five octets
    struct Step {
        const char* what;
        uint32_t inputs;
        std::vector<uint8_t> request;
    };
    // Position p asks for changeable message p + 3 + 1 with the CRC stored in row p + 3. Bit 2 low
    // gives message 6 and CRC 0x1234 from row 5. Bit 0 alone gives message 4 with CRC 0, since row
    // 3 was never set. 0xFFFFFFFA has bits 0 and 2 low, two positions, so nothing is sent.
    const std::vector<Step> steps = {
        {"bits 0, 1, 3 high: position 2", 0xFFFFFFFB, Code(3, 6, 0x1234)},
        {"held: nothing again", 0xFFFFFFFB, {}},
        {"released: blank", 0xFFFFFFFF, Code(7, 1, 0)},
        {"two at once: nothing", 0xFFFFFFFA, {}},
        {"position 1: the table's entry", 0xFFFFFFFD, Code(2, 7, 0xABCD)},
        {"released", 0xFFFFFFFF, Code(7, 1, 0)},
        {"position 3: an entry of three octets activates nothing", 0xFFFFFFF7, {}},
        {"released: nothing was activated", 0xFFFFFFFF, {}},
        {"the points beyond the switch do not count", 0x7FFFFFFE, Code(3, 4, 0)},
    };
    // Fresh alone runs the board, so the switch acts here without an explicit Poll.
    for (const Step& s : steps) {
        Fresh(s.inputs);
        EXPECT_EQ(TakeRequest(), s.request) << s.what;
    }
    // Besides the code, the switch's requests fill source mode 3 and origin 2 in the same row 6.
    EXPECT_EQ(store_.Get(dbo::requestSourceMode, 6), 3u);
    EXPECT_EQ(store_.Get(dbo::requestOrigin, 6), 2u);
}

// Changeable message p + offset + 1 exists only up to 500.
TEST_F(IoTest, AnOffsetPastTheChangeableMessagesActivatesNothing) {
    store_.Set(dbo::dmsMessageCRC, 0x4321, kDbSkipValidation, 499);
    // 0x1F1 is 497, so position 2 asks for 2 + 497 + 1 = 500, the last changeable message, whose
    // CRC sits in row 499.
    CIO_BasedPeripheral* sw = Add(560, "18,32,4,0,0,1F1,0");  // offset 497
    ASSERT_NE(sw, nullptr);
    Fresh(0xFFFFFFFB);  // position 2: message 500
    EXPECT_EQ(TakeRequest(), Code(3, 500, 0x4321));
    Fresh(0xFFFFFFFF);
    // Discards the blank written on release, so the next take sees only what position 3 produced.
    TakeRequest();
    Fresh(0xFFFFFFF7);  // position 3: message 501
    EXPECT_EQ(TakeRequest(), std::vector<uint8_t>{});
    EXPECT_EQ(sw->ioState, 0);
}

TEST_F(IoTest, MomentarySwitchesWriteNoBlankOnRelease) {
    // The last field set to 1 makes the switch momentary; position 0 with offset 0 asks for
    // message 1.
    CIO_BasedPeripheral* sw = Add(560, "18,32,4,0,0,0,1");
    Fresh(0xFFFFFFFE);
    EXPECT_EQ(TakeRequest(), Code(3, 1, 0));
    Fresh(0xFFFFFFFF);
    EXPECT_EQ(TakeRequest(), std::vector<uint8_t>{});
    EXPECT_EQ(sw->ioState, 0);
}

// Priority mode with a blank delay of 5 s (10 polls): the switch's message goes while nothing of
// a higher priority is shown; releasing it blanks the sign on the 10th poll.
TEST_F(IoTest, PriorityModeBlanksAfterTheDelay) {
    store_.Set(dbo::dmsMessageStatus, 4, kDbSkipValidation, 0);
    // Field 4 set to 1 turns on priority mode; field 5 is the delay in seconds, held as two polls
    // per second, so 5 gives 10.
    CIO_BasedPeripheral* sw = Add(560, "18,32,4,1,5,0,0");
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->blankDelay, 10u);
    Fresh(0xFFFFFFFE);
    EXPECT_EQ(TakeRequest(), std::vector<uint8_t>{}) << "the fresh inputs write nothing";
    // The switch asks at priority 190, the default in Code; a shown priority of 200 outranks it,
    // while 100 below does not.
    store_.Set(dbo::currentBufferRunTimePriority, 200, kDbSkipValidation);
    Poll(sw);
    EXPECT_EQ(TakeRequest(), std::vector<uint8_t>{}) << "a message of priority 200 stays";
    store_.Set(dbo::currentBufferRunTimePriority, 100, kDbSkipValidation);
    Poll(sw);
    EXPECT_EQ(TakeRequest(), Code(3, 1, 0));
    Showing(3, 1);
    Poll(sw);
    EXPECT_EQ(TakeRequest(), std::vector<uint8_t>{}) << "already shown";
    Fresh(0xFFFFFFFF);
    for (int poll = 1; poll <= 9; ++poll) {
        Poll(sw);
        EXPECT_EQ(TakeRequest(), std::vector<uint8_t>{}) << poll;
    }
    Poll(sw);
    EXPECT_EQ(TakeRequest(), Code(7, 1, 0)) << "the 10th poll";
    Showing(7, 1);
    Poll(sw, 3);
    EXPECT_EQ(TakeRequest(), std::vector<uint8_t>{}) << "the blank is shown already";
    // With row 0's message status changed from 4 to 5 and message 3/9 shown, pressing position 0
    // again yields the blank code instead of message 1.
    store_.Set(dbo::dmsMessageStatus, 5, kDbSkipValidation, 0);
    Showing(3, 9);
    Fresh(0xFFFFFFFE);
    Poll(sw);
    EXPECT_EQ(TakeRequest(), Code(7, 1, 0)) << "a message not valid is asked for as the blank";
}

TEST_F(IoTest, BcdSwitches) {
    // Three BCD points read inverted, a low input counting 1; the message is the value plus offset
    // 2 plus 1, so all released gives 3.
    CIO_BasedPeripheral* bcd = Add(650, "18,32,3,0,0,2,0");  // points 24-26, offset 2
    ASSERT_NE(bcd, nullptr);
    Fresh(0xFFFFFFFF);
    EXPECT_EQ(TakeRequest(), Code(3, 3, 0)) << "all released: position 0, from the start";
    // Bits 0 and 2 low read 1 + 4 = 5, so the message is 5 + 2 + 1 = 8.
    Fresh(0xFFFFFFFA);  // inverted: 5
    EXPECT_EQ(TakeRequest(), Code(3, 8, 0));
    Fresh(0xFFFFFFFA);
    EXPECT_EQ(TakeRequest(), std::vector<uint8_t>{}) << "unchanged";
    Remove(bcd);

    // Trace level 1 lets the switch's wait message reach Captured.
    DebugSetTraceLevel(1);
    CIO_BasedPeripheral* act = Add(580, "1C,32,4");  // points 28-31, 31 the strobe
    ASSERT_NE(act, nullptr);
    Fresh(0xFFFFFFFF);
    EXPECT_EQ(TakeRequest(), std::vector<uint8_t>{}) << "strobe released";
    // 0x2F leaves bits 4, 6 and 7 low and bit 5 high. Points 28-30 therefore read 1, 0, 1
    // inverted, giving 1 + 4 = 5, and with no offset field the message is 5 + 1 = 6.
    Fresh(0xFFFFFF2F);  // points 28-30 at 0, 1, 0: value 5; the strobe (31) active
    EXPECT_EQ(TakeRequest(), Code(3, 6, 0));
    EXPECT_EQ(act->messageNumber, 6u);
    Captured().clear();
    // Two fresh releases in a row: the wait message must appear once, not again while the strobe
    // stays released.
    Fresh(0xFFFFFFFF);
    Fresh(0xFFFFFFFF);
    EXPECT_EQ(TakeRequest(), std::vector<uint8_t>{});
    const std::string wait = "switch to wait for activate\n";
    EXPECT_NE(Captured().find(wait), std::string::npos);
    EXPECT_EQ(Captured().find(wait), Captured().rfind(wait)) << "once";
}

TEST_F(IoTest, ASurgeHeldTwentyOnePollsFails) {
    // For the surge suppressor the first field is the board, 0x32.
    CIO_BasedPeripheral* surge = Add(75, "32,1,0,0,0");
    ASSERT_NE(surge, nullptr);
    const int row = power_.RowOf(surge->PowerHandle());
    ASSERT_EQ(row, 0);
    EXPECT_EQ(s_.Text(dbo::dmsPowerDescription, 0), "SURGE SUPPRESSOR1");
    EXPECT_EQ(s_.Text(dbo::dmsPowerMfrStatus, 0), "SURGE PASSED");
    EXPECT_EQ(store_.Get(dbo::auxIOPortValue, surge->AuxRow()), 1u);
    // Input 1 counts toward failure. Twenty polls at 1, one at 0 and twenty more at 1 still pass,
    // because the 0 restarts the count; the 21st consecutive poll at 1 fails.
    Fresh(0x1);
    Poll(surge, 20);
    Fresh(0x0);
    Poll(surge);
    Fresh(0x1);
    Poll(surge, 20);
    EXPECT_EQ(store_.Get(dbo::dmsPowerStatus, 0), 2u) << "one poll at 0 started the count again";
    Poll(surge);
    EXPECT_EQ(store_.Get(dbo::dmsPowerStatus, 0), 3u) << "the 21st";
    EXPECT_EQ(s_.Text(dbo::dmsPowerMfrStatus, 0), "SURGE FAILED");
    EXPECT_EQ(s_.ErrorBits() & 4, 4u);
    EXPECT_EQ(store_.Get(dbo::auxIOPortValue, surge->AuxRow()), 0u);
    EXPECT_EQ(SentTraps().front(), 4u);
    Fresh(0x0);
    Poll(surge);
    EXPECT_EQ(store_.Get(dbo::dmsPowerStatus, 0), 2u);
    EXPECT_EQ(s_.ErrorBits() & 4, 0u);
    Remove(surge);
    EXPECT_EQ(store_.Get(dbo::dmsPowerNumRows), 0u);
}

// The button needs three polls held, then blanks the sign with trap 5 and puts its indicator
// out until the sign leaves external control.
TEST_F(IoTest, TheBlankButtonAndItsIndicator) {
    // Output point 32 appears as bit 0x100 of the model's outputs. The indicator is polled and the
    // board run two rounds before each check so its level reaches the model.
    CIO_BasedPeripheral* indicator = Add(641, "20,32", 2);  // point 32, an output
    CIO_BasedPeripheral* button = Add(640, "18,32", 1);     // point 24
    ASSERT_NE(indicator, nullptr);
    ASSERT_NE(button, nullptr);
    // Bit 0 low presses the button on point 24.
    Fresh(0xFFFFFFFE);
    Poll(indicator);
    Round(board_, 2);
    EXPECT_EQ(model_->Outputs() & 0x100, 0x100u) << "lit";
    Poll(button, 20);  // the start's debounce
    Poll(button, 2);
    // Twenty debounce polls plus two more held still ask for nothing; the third held poll asks for
    // the blank.
    EXPECT_EQ(TakeRequest(), std::vector<uint8_t>{});
    {
        // The trap goes once the blank is asked for.
        testing_support::WatchTraps watch(
            [&](uint32_t) { EXPECT_EQ(s_.Octets(dbo::requestCode, 6), Code(7, 1, 0, 255)); });
        Poll(button);
    }
    EXPECT_EQ(TakeRequest(), Code(7, 1, 0, 255));
    EXPECT_EQ(SentTraps(), std::vector<uint32_t>{5});
    store_.Set(dbo::dmsMsgSourceMode, 3, kDbSkipValidation);
    Poll(indicator);
    Round(board_, 2);
    EXPECT_EQ(model_->Outputs() & 0x100, 0u) << "out";
    Poll(button, 5);
    EXPECT_EQ(SentTraps().size(), 1u) << "held: once";
    Poll(indicator);
    store_.Set(dbo::dmsMsgSourceMode, 2, kDbSkipValidation);
    Poll(indicator, 2);
    Round(board_, 2);
    EXPECT_EQ(model_->Outputs() & 0x100, 0x100u) << "lit again";
}

TEST_F(IoTest, CurrentMessageOnOutputs) {
    // Mask 0xFF00 selects bank 1, bits 8-15 of the model's outputs, where point 32 also showed as
    // 0x100.
    CIO_BasedPeripheral* current = Add(671, "32,FF00,1,0,0");  // bank 1 as outputs
    ASSERT_NE(current, nullptr);
    Fresh(0xFFFFFFFF);
    Showing(3, 5);
    Poll(current);
    Round(board_, 2);
    EXPECT_EQ(current->messageNumber, 5u);
    EXPECT_EQ((model_->Outputs() >> 8) & 0xFF, 0b100u);
}

TEST_F(IoTest, DescriptorsOutsideTheBoardsPointsMakeNothing) {
    struct Case {
        uint16_t id;
        const char* descriptor;
    };
    // The board's points run 24 to 55. Each of these is refused: a first point of 0x17 or 0x10, a
    // range reaching past 0x37, a count of zero or 0x21, or a board field other than 0x32.
    for (const Case& c :
         {Case{560, "18,32,0,0,0,0,0"}, Case{570, "10,32,4"}, Case{580, "18,32,21"},
          Case{650, "37,32,2"}, Case{640, "38,32"}, Case{641, "17,32"}, Case{560, "18,10032,4"},
          Case{75, "33,1,0,0,0"}, Case{670, "10032,1,0,0,0"}}) {
        EXPECT_EQ(Io(c.id, c.descriptor), nullptr) << c.id << " " << c.descriptor;
    }
    EXPECT_EQ(Io(570, "18,33,4"), nullptr) << "no board 51: no claim, INIT ERROR";
    EXPECT_EQ(Io(560, "20,32,1,0,0,0,0"), nullptr) << "an input claim on the output bank";
    // 0x37 is point 55, the board's last, so a single point there is accepted.
    CIO_BasedPeripheral* edge = Io(570, "37,32,1");  // point 55 alone
    ASSERT_NE(edge, nullptr);
    // The refused surge descriptors left no power row behind.
    EXPECT_EQ(power_.Rows(), 0u);
}

}  // namespace

namespace {

// The functions' and boards' names are the catalogue's, for their ids only.
TEST(IoNames, FunctionsAndBoardsByIdAndName) {
    struct Case {
        uint16_t id;
        const char* function;
        const char* board;
    };
    // Ids 90 and 700 name neither a function nor a board. Each named id must also map back from
    // its name.
    for (const Case& c : {Case{77, "SURGE SUPPRESSOR3", nullptr}, Case{650, "SWITCH BCD1", nullptr},
                          Case{863, "FLOW SENSOR24", nullptr}, Case{55, nullptr, "SCB 01"},
                          Case{56, nullptr, "DC I/O 6"}, Case{590, nullptr, "MINI DC I/O 1"},
                          Case{90, nullptr, nullptr}, Case{700, nullptr, nullptr}}) {
        const char* function = CIO_BasedPeripheral::IoFunctionName(c.id);
        const char* board = DCIO::NameOf(c.id);
        EXPECT_STREQ(function, c.function) << c.id;
        EXPECT_STREQ(board, c.board) << c.id;
        if (c.function != nullptr) {
            EXPECT_EQ(CIO_BasedPeripheral::IoFunctionId(c.function), c.id);
        }
        if (c.board != nullptr) {
            EXPECT_EQ(DCIO::IdOf(c.board), c.id);
        }
    }
    // Unknown names and a null name give id 0.
    EXPECT_EQ(CIO_BasedPeripheral::IoFunctionId("CLOCK01"), 0);
    EXPECT_EQ(DCIO::IdOf("TEMPSIGN1"), 0);
    EXPECT_EQ(CIO_BasedPeripheral::IoFunctionId(nullptr), 0);
}

}  // namespace

}  // namespace
}  // namespace io_based_peripheral_test
