// The panel device, the front-panel serial driver and the 16550 model with the simulated panel
// at the far end, on the stepped clock: what the device draws is what the panel shows, the
// panel's revision answers choose the escape rule, tunnelled CAN frames go both ways, the line
// keeps its baud, and a line with nothing at the far end takes the bytes without complaint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/tests/panel_link_board.h"
#include "runtime/debug_print.h"

namespace panel_link_test {
namespace {

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::PanelLinkBoard;

class RecordingCanPort : public sim::PanelCanPort {
public:
    void Deliver(const sim::PanelCanFrame& frame) override { frames.push_back(frame); }
    std::vector<sim::PanelCanFrame> frames;
};

std::string& Console() {
    static std::string text;
    return text;
}

class ConsoleCapture {
public:
    ConsoleCapture() {
        Console().clear();
        DebugSetSink([](const char* text) { Console() += text; });
        DebugSetTraceLevel(1);
    }
    ~ConsoleCapture() {
        DebugSetSink(nullptr);
        DebugSetTraceLevel(0);
    }
};

// Asks the panel for its revisions and hands them to the device, as the manager does.
void LearnRevisions(PanelLinkBoard& board) {
    board.Run([&] {
        board.Lcd().StartProbe();
        board.Lcd().RevisionProbe();
    });
    board.Advance(3);
    const Bytes answer = board.ReadPort();
    ASSERT_EQ(answer.size(), 4u);
    ASSERT_EQ(answer[0], 0xFF);
    ASSERT_EQ(answer[2], 0xFF);
    board.Lcd().SetFirstRevision(answer[1] & 0x0F);
    board.Lcd().SetSecondRevision(answer[3] & 0x0F);
}

TEST(PanelLinkTest, AScreenDrawnThroughTheDeviceShowsOnThePanel) {
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "unpaced");
        PanelLinkBoard board(paced);
        EXPECT_EQ(board.opened(), 1);
        EXPECT_EQ(board.lcdOpened(), CLCD::kOpenReady);
        board.Start([&] {
            CLCD& lcd = board.Lcd();
            lcd.BacklightOn(10);
            lcd.ClearScreen();
            lcd.PrintLine(1, CLCD::kCentred, "MAIN MENU");
            lcd.PrintAt(3, 2, "1 Messages \xE9t\xE9");
            lcd.PrintField(8, 30, CLCD::kRight, "%d", 42);
            lcd.DrawPadlockIcon();
            lcd.DrawLinkIcon();
            lcd.DrawLevelIcon(4);
            lcd.BeginBusy();
        });
        board.Advance(100);
        ASSERT_TRUE(board.Done());
        sim::PanelModel& panel = board.Model();
        EXPECT_EQ(panel.Row(1), std::string(15, ' ') + "MAIN MENU" + std::string(16, ' '));
        EXPECT_EQ(panel.Row(3).substr(0, 17), " 1 Messages été");
        EXPECT_EQ(panel.Row(8), std::string(37, ' ') + "42 ");
        EXPECT_EQ(panel.Icon(1), "padlock");
        EXPECT_EQ(panel.Icon(5), "link");
        EXPECT_EQ(panel.Icon(4), "battery-half");
        EXPECT_EQ(panel.Icon(2), "-");
        const sim::PanelModel::State state = panel.GetState();
        EXPECT_TRUE(state.backlight);
        EXPECT_EQ(state.backlightLevel, 10);
        EXPECT_TRUE(state.busy);
        board.Run([&] { board.Lcd().EndBusy(); });
        board.Advance(2);
        EXPECT_FALSE(panel.GetState().busy);
    }
}

TEST(PanelLinkTest, AFullScreenBitmapOfEveryByteWithAndWithoutEscaping) {
    Bytes data(240 / 8 * 64);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i);
    }
    const struct {
        uint8_t first, second;
        size_t bytes;  // 0xFE and 0xFF occur 7 times each among the data
    } cases[] = {{0, 7, 6 + 1920 + 14}, {0, 0, 6 + 1920 + 14}, {3, 7, 6 + 1920}, {0, 5, 6 + 1920}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.second));
        PanelLinkBoard board(true);
        board.Model().SetRevisions(c.first, c.second);
        LearnRevisions(board);
        EXPECT_EQ(board.Lcd().FirstRevision(), c.first);
        EXPECT_EQ(board.Lcd().SecondRevision(), c.second);
        const uint64_t before = board.Model().GetState().received;
        uint32_t result = 9;
        board.Run([&] { result = board.Lcd().Bitmap(0, 0, 240, 64, data.data()); });
        EXPECT_EQ(result, CLCD::kBitmapDone);
        board.TicksUntilReceived(before + c.bytes, 300);
        board.Advance(5);
        EXPECT_EQ(board.Model().GetState().received - before, c.bytes);
        const sim::PanelScreen screen = board.Model().Screen();
        int wrong = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 240; ++x) {
                const bool lit = (data[size_t(y) * 30 + size_t(x / 8)] & (0x80 >> (x % 8))) != 0;
                wrong += screen.Pixel(x, y) != lit;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PanelLinkTest, TunnelledFramesBothWays) {
    PanelLinkBoard board(false);
    RecordingCanPort can;
    board.Model().AttachCanPort(&can);
    // 0x42100, length 3, data 01 FE 03: the 0xFE goes escaped on the link.
    const uint8_t command[15] = {0xFE, 'A', 0x00, 0x38, 0x42, 0x00, 0x03, 0x01, 0xFE, 0x03};
    board.Run([&] { EXPECT_EQ(board.Lcd().WriteCommand(command, 15), 1u); });
    board.Advance(1);
    ASSERT_EQ(can.frames.size(), 1u);
    EXPECT_EQ(can.frames[0].id, 0x42100u);
    EXPECT_EQ(can.frames[0].length, 3);
    EXPECT_EQ(Bytes(can.frames[0].data, can.frames[0].data + 3), (Bytes{0x01, 0xFE, 0x03}));

    sim::PanelCanFrame frame;
    frame.id = 0x91;
    frame.extended = false;
    frame.length = 1;
    frame.data[0] = 0xFE;
    board.Model().OfferCanFrame(frame);
    board.Advance(1);
    EXPECT_EQ(board.ReadPort(), (Bytes{0xFF, 0xB8, 0x12, 0x20, 0x01, 0xFE, 0xDE}));
}

TEST(PanelLinkTest, KeysAndReportsReachThePort) {
    PanelLinkBoard board(true);
    board.Model().PressKeypad(7);
    board.Model().SetSwitch(sim::PanelModel::Switch::kLocal);
    std::string error;
    ASSERT_TRUE(board.Model().TypeText("A", &error));
    board.Advance(2);
    EXPECT_EQ(board.ReadPort(), (Bytes{0x07, 0xFF, 0xB3, 0xFF, 0xBD, 0x00, 0x12, 0x1C, 0xF0, 0x1C,
                                       0xF0, 0x12, 0xED}));
}

TEST(PanelLinkTest, TheLineKeepsItsBaud) {
    PanelLinkBoard board(true);
    board.Advance(2);
    const uint64_t before = board.Model().GetState().received;
    // Ten full text screens of eight padded rows, 4 + 40 bytes each: 3520 characters of 10 bits
    // at 19200 baud, 183.3 ticks (the idle line passes a FIFO's worth at once, 0.8 tick).
    board.Run([&] {
        for (int screen = 0; screen < 10; ++screen) {
            for (int row = 1; row <= 8; ++row) {
                board.Lcd().PrintLinePadded(row, CLCD::kLeft, "Row %d", row);
            }
        }
    });
    const ULONG ticks = board.TicksUntilReceived(before + 10 * 8 * 44, 400);
    EXPECT_GE(ticks, 180u);
    EXPECT_LE(ticks, 187u);
}

TEST(PanelLinkTest, ALineWithNothingAtTheFarEndTakesTheBytesQuietly) {
    ConsoleCapture console;
    PanelLinkBoard board(true, false);
    // More than the 4000-byte ring: the writer waits for room as the line drains, never drops.
    const std::string line(190, 'x');
    board.Start([&] {
        for (int i = 0; i < 30; ++i) {
            board.Lcd().PrintAt(1, 1, "%s", line.c_str());
        }
    });
    ULONG ticks = 0;
    while (!board.Done() && ticks < 1000) {
        board.Advance(1);
        ++ticks;
    }
    EXPECT_TRUE(board.Done());
    EXPECT_LT(ticks, 400u) << "30 x 194 bytes at 1920 a second, less the ring";
    EXPECT_EQ(board.Port().TxDropped(), 0u);
    EXPECT_EQ(board.dropped, 0u);
    EXPECT_EQ(Console(), "");
}

}  // namespace

}  // namespace
}  // namespace panel_link_test
