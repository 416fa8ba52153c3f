// The simulated panel fed byte vectors written from the link's tables: the escape rule by its
// revisions, text cells read back through the glyphs, bitmaps and rectangles clipped to the
// screen, the status icons, the probes it answers and the reports and keyboard blocks it
// sends, and its CAN side.
#include "platform/sim/panel_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/can_network.h"
#include "platform/sim/can_test_node.h"
#include "platform/sim/panel_can_bridge.h"
#include "platform/sim/panel_icons.h"

namespace panel_model_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Output(sim::PanelModel& model) {
    Bytes out(sim::PanelModel::kOutputLimit);
    out.resize(model.TakeOutput(out.data(), out.size()));
    return out;
}

void Feed(sim::PanelModel& model, const Bytes& bytes) {
    model.Feed(bytes.data(), bytes.size());
}

// The eight pixels of graphic row y from x, most significant first.
uint8_t RowByte(const sim::PanelModel& model, int x, int y) {
    const sim::PanelScreen screen = model.Screen();
    uint8_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = uint8_t(value << 1 | (screen.Pixel(x + i, y) ? 1 : 0));
    }
    return value;
}

class RecordingCanPort : public sim::PanelCanPort {
public:
    void Deliver(const sim::PanelCanFrame& frame) override { frames.push_back(frame); }
    std::vector<sim::PanelCanFrame> frames;
};

TEST(PanelModelTest, EscapeRuleFollowsItsOwnRevisions) {
    // An 8 x 1 bitmap at (0, 0) whose data byte is 0xFE, as a controller writes it for each pair
    // of revisions: FF DE while neither is 1..6, the raw byte otherwise.
    const struct {
        uint8_t first, second;
        Bytes stream;
    } cases[] = {
        {0, 7, {0xFE, 'd', 0, 0, 7, 0, 0xFF, 0xDE}},  {0, 0, {0xFE, 'd', 0, 0, 7, 0, 0xFF, 0xDE}},
        {9, 15, {0xFE, 'd', 0, 0, 7, 0, 0xFF, 0xDE}}, {0, 3, {0xFE, 'd', 0, 0, 7, 0, 0xFE}},
        {6, 7, {0xFE, 'd', 0, 0, 7, 0, 0xFE}},        {1, 0, {0xFE, 'd', 0, 0, 7, 0, 0xFE}},
    };
    for (const auto& c : cases) {
        sim::PanelModel model;
        model.SetRevisions(c.first, c.second);
        Feed(model, c.stream);
        EXPECT_EQ(RowByte(model, 0, 0), 0xFE) << int(c.first) << "/" << int(c.second);
        // The decoder is idle again: text lands where 'G' puts it.
        Feed(model, {0xFE, 'G', 3, 2, 'O', 'K'});
        EXPECT_EQ(model.Row(2).substr(0, 4), "  OK") << int(c.first) << "/" << int(c.second);
    }
}

TEST(PanelModelTest, EscapedArgumentsAndBrokenCommands) {
    sim::PanelModel model;  // revisions 0 and 7: escaping on
    // 0xFF escapes of both escapable values in a rectangle's corners.
    Feed(model, {0xFE, 'x', 0xFF, 0xDF, 10, 0, 12, 0});
    EXPECT_EQ(RowByte(model, 8, 0), 0x38) << "pixels 10..12 of row 0";
    // A command that starts inside another's arguments ends the first.
    Feed(model, {0xFE, 'G', 5, 0xFE, 'G', 1, 1, 'A'});
    EXPECT_EQ(model.Row(1).substr(0, 1), "A");
    const auto trace = model.Trace(3);
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0].text, "cut G");
    EXPECT_EQ(trace[1].text, "G 1 1");
    EXPECT_EQ(trace[2].text, "text \"A\"");
}

// Text between commands is one trace line, broken after 120 characters; a command ends it.
TEST(PanelModelTest, TextTraceLines) {
    sim::PanelModel model;
    std::vector<uint8_t> text(130, 'a');
    text[119] = 'b';
    text.insert(text.end(), {0xFE, 'G', 1, 1, 'c', 'd'});
    Feed(model, text);
    const auto trace = model.Trace(4);
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[0].text, "text \"" + std::string(119, 'a') + "b\"");
    EXPECT_EQ(trace[1].text, "text \"" + std::string(10, 'a') + "\"");
    EXPECT_EQ(trace[2].text, "G 1 1");
    EXPECT_EQ(trace[3].text, "text \"cd\"");
}

TEST(PanelModelTest, TextCellsReadBackThroughTheGlyphs) {
    sim::PanelModel model;
    // 'G' column 38 row 8, then glyphs of the panel's map: 0x41 (the controller's map gives it
    // for A and for every accented A), 0x82 (e acute), 0x80 (C cedilla), 0x9C (pound).
    Feed(model, {0xFE, 'G', 37, 8, 0x41, 0x82, 0x80, 0x9C, 'Z'});
    EXPECT_EQ(model.Row(8), std::string(36, ' ') + "AéÇ£");
    EXPECT_EQ(model.Row(8).size(), 36u + 1 + 2 + 2 + 2) << "Z fell off column 40";
    // Column 0 is left of the screen: its character is dropped, the next lands in column 1.
    Feed(model, {0xFE, 'G', 0, 3, 'x', 'y'});
    EXPECT_EQ(model.Row(3).substr(0, 2), "y ");
    // Control bytes and 0x7F write nothing.
    Feed(model, {0xFE, 'G', 1, 4, 'a', 0x08, 0x0A, 0x7F, 'b'});
    EXPECT_EQ(model.Row(4).substr(0, 3), "ab ");
    // Rows outside 1..8 hold nothing.
    Feed(model, {0xFE, 'G', 1, 9, 'q', 0xFE, 'G', 1, 0, 'q'});
    for (int row = 1; row <= 8; ++row) {
        EXPECT_EQ(model.Row(row).find('q'), std::string::npos) << row;
    }
    // 'X' clears both layers and homes the cursor.
    Feed(model, {0xFE, 'x', 0xFF, 0xDF, 0, 0, 239, 63, 0xFE, 'X', 'H'});
    EXPECT_EQ(model.Row(1), "H" + std::string(39, ' '));
    EXPECT_EQ(model.Row(8), std::string(40, ' '));
    EXPECT_FALSE(model.Screen().GraphicPixel(100, 40));
}

TEST(PanelModelTest, TextStaysReadableOnAFilledHighlight) {
    sim::PanelModel model;
    Feed(model, {0xFE, 'G', 1, 2, 'I'});
    const sim::PanelScreen plain = model.Screen();
    Feed(model, {0xFE, 'x', 0xFF, 0xDF, 0, 8, 239, 15});
    const sim::PanelScreen lit = model.Screen();
    for (int y = 8; y < 16; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_NE(plain.Pixel(x, y), lit.Pixel(x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(lit.RowText(2).substr(0, 1), "I");
}

TEST(PanelModelTest, DrawingIsClippedToTheScreen) {
    sim::PanelModel model;
    // A rectangle past the right and bottom edges, pixels outside, a bitmap reaching past the
    // right edge.
    Feed(model, {0xFE, 'x', 0xFF, 0xDF, 230, 60, 250, 70});
    Feed(model, {0xFE, 'c', 1, 0xFE, 'p', 240, 10, 0xFE, 'p', 5, 64});
    Feed(model, {0xFE, 'd', 236, 0, 243, 0, 0xFF, 0xDF});
    const sim::PanelScreen screen = model.Screen();
    EXPECT_TRUE(screen.GraphicPixel(239, 63));
    EXPECT_TRUE(screen.GraphicPixel(230, 60));
    EXPECT_FALSE(screen.GraphicPixel(229, 60));
    EXPECT_TRUE(screen.GraphicPixel(236, 0));
    EXPECT_TRUE(screen.GraphicPixel(239, 0));
    // A bitmap whose corner byte wrapped past 255 (x 250, width 10: corner 3) is 10 wide.
    Feed(model, {0xFE, 'd', 250, 20, 3, 20, 0xFF, 0xDF, 0xC0, 'T'});
    EXPECT_EQ(model.Row(1).substr(0, 1), "T") << "exactly two data bytes were taken";
    // A rectangle's corners may come in any order; 'r' draws only the outline.
    Feed(model, {0xFE, 'r', 1, 20, 40, 10, 30});
    const sim::PanelScreen outlined = model.Screen();
    EXPECT_TRUE(outlined.GraphicPixel(10, 35));
    EXPECT_TRUE(outlined.GraphicPixel(15, 30));
    EXPECT_FALSE(outlined.GraphicPixel(15, 35));
}

TEST(PanelModelTest, BitmapRowsMostSignificantBitLeftmost) {
    sim::PanelModel model;
    // 5 x 3 at (16, 40): one byte a row, the three low bits unused (0xFF goes escaped).
    Feed(model, {0xFE, 'd', 16, 40, 20, 42, 0xA8, 0x57, 0xFF, 0xDF, 'E'});
    EXPECT_EQ(RowByte(model, 16, 40), 0xA8);
    EXPECT_EQ(RowByte(model, 16, 41), 0x50) << "only five columns drawn";
    EXPECT_EQ(RowByte(model, 16, 42), 0xF8);
    EXPECT_EQ(model.Row(1).substr(0, 1), "E");
}

TEST(PanelModelTest, EachIconPictureAtItsPosition) {
    const struct {
        int icon;
        uint8_t rows[8];
        const char* name;
    } pictures[] = {
        {1, {0x7E, 0xC3, 0xC3, 0x3C, 0x7E, 0x66, 0x7E, 0x00}, "padlock"},
        {1, {0x00, 0x78, 0x44, 0x78, 0x48, 0x44, 0x44, 0x00}, "R"},
        {2, {0x00, 0x40, 0x4E, 0x44, 0x44, 0x74, 0x04, 0x00}, "LT"},
        {3, {0x7E, 0x42, 0x24, 0x18, 0x3C, 0x7E, 0x7E, 0x00}, "hourglass3"},
        {4, {0x0C, 0x1F, 0x3C, 0x5F, 0x8C, 0x80, 0x80, 0x00}, "mains"},
        {4, {0x00, 0x18, 0x66, 0x42, 0x42, 0x42, 0x7E, 0x00}, "battery-empty"},
        {5, {0x04, 0x4E, 0x55, 0x44, 0x44, 0x40, 0x78, 0x00}, "link"},
        {6, {0x00, 0x04, 0x22, 0x4F, 0xF2, 0x44, 0x20, 0x00}, "activity"},
    };
    // The erase rectangles as the controller sends them.
    const uint8_t erase[6][4] = {{8, 0, 16, 8},    {0, 0, 7, 7},     {232, 0, 240, 8},
                                 {224, 0, 232, 8}, {216, 0, 223, 8}, {16, 0, 24, 8}};
    for (const auto& p : pictures) {
        sim::PanelModel model;
        const uint8_t x = uint8_t(sim::PanelIconX(p.icon));
        Bytes bytes = {0xFE, 'd', x, 0, uint8_t(x + 7), 7};
        bytes.insert(bytes.end(), p.rows, p.rows + 8);
        Feed(model, bytes);
        for (int icon = 1; icon <= sim::kPanelIcons; ++icon) {
            EXPECT_EQ(model.Icon(icon), icon == p.icon ? p.name : "-") << p.name << " " << icon;
        }
        const uint8_t* e = erase[p.icon - 1];
        Feed(model, {0xFE, 'x', 0, e[0], e[1], e[2], e[3]});
        EXPECT_EQ(model.Icon(p.icon), "-") << p.name;
    }
}

TEST(PanelModelTest, AnswersProbesAndNeverTheSwitchUnasked) {
    sim::PanelModel model;
    // Every letter the controller sends, without and with arguments.
    Feed(model,
         {0xFE, 'X',  0xFE, 'F', 0xFE, 'V', 0xFE, 'W',  0xFE, 'Y', 0xFE, '@', 0xFE, ';', 0xFE,
          '<',  0xFE, 'B',  10,  0xFE, 'P', 1,    0xFE, 'c',  0,   0xFE, 'p', 1,    1});
    EXPECT_TRUE(Output(model).empty());
    Feed(model, {0xFE, '6', 0xFE, '7', 0xFE, '9'});
    EXPECT_EQ(Output(model), (Bytes{0xFF, 0xA0, 0xFF, 0xA7, 0xFF, 0xB1}));
    model.SetRevisions(3, 12);
    model.SetLocalPort(true);
    EXPECT_EQ(Output(model), (Bytes{0xFF, 0xB2}));
    Feed(model, {0xFE, '6', 0xFE, '7', 0xFE, '9'});
    EXPECT_EQ(Output(model), (Bytes{0xFF, 0xA3, 0xFF, 0xAC, 0xFF, 0xB2}));
}

TEST(PanelModelTest, LightsBusyAndContrastFollowTheirCommands) {
    sim::PanelModel model;
    const struct {
        Bytes command;
        bool backlight, led, busy;
        uint8_t level, contrast;
    } steps[] = {
        {{0xFE, 'B', 10}, true, false, false, 10, 8}, {{0xFE, 'V'}, true, true, false, 10, 8},
        {{0xFE, '<'}, true, true, true, 10, 8},       {{0xFE, 'P', 1}, true, true, true, 10, 9},
        {{0xFE, 'P', 0}, true, true, true, 10, 8},    {{0xFE, 'P', 16}, true, true, true, 10, 8},
        {{0xFE, ';'}, true, true, false, 10, 8},      {{0xFE, 'W'}, true, false, false, 10, 8},
        {{0xFE, 'F'}, false, false, false, 10, 8},    {{0xFE, 'B', 1}, true, false, false, 1, 8},
    };
    for (const auto& step : steps) {
        Feed(model, step.command);
        const sim::PanelModel::State s = model.GetState();
        SCOPED_TRACE(std::string(1, char(step.command[1])));
        EXPECT_EQ(s.backlight, step.backlight);
        EXPECT_EQ(s.localLed, step.led);
        EXPECT_EQ(s.busy, step.busy);
        EXPECT_EQ(s.backlightLevel, step.level);
        EXPECT_EQ(s.contrast, step.contrast);
    }
}

TEST(PanelModelTest, ReportsOfItsUser) {
    sim::PanelModel model;
    model.PressKeypad(7);
    model.PressKeypad(15);
    EXPECT_FALSE(model.PressKeypad(16));
    EXPECT_EQ(Output(model), (Bytes{0x07, 0x0F}));
    model.SetSwitch(sim::PanelModel::Switch::kLocal);
    model.SetSwitch(sim::PanelModel::Switch::kRemote);
    model.ToggleSwitch();
    model.SetLocalPort(false);
    model.RequestRestart();
    EXPECT_EQ(Output(model), (Bytes{0xFF, 0xB3, 0xFF, 0xB4, 0xFF, 0xB9, 0xFF, 0xB1, 0xFF, 0xB5}));
    EXPECT_EQ(model.GetState().position, sim::PanelModel::Switch::kLocal);
    // A reset clears the panel and says so.
    Feed(model, {0xFE, 'B', 10, 0xFE, 'V', 0xFE, '<', 'A', 0xFE, 'd', 0, 0});
    model.Reset();
    EXPECT_EQ(Output(model), (Bytes{0xFF, 0xB0}));
    const sim::PanelModel::State s = model.GetState();
    EXPECT_FALSE(s.backlight || s.localLed || s.busy);
    Feed(model, {'B'});
    EXPECT_EQ(model.Row(1).substr(0, 2), "B ") << "the cut bitmap was forgotten";
}

TEST(PanelModelTest, AFollowerOfAnotherStreamSendsOnlyKeys) {
    sim::PanelModel model;
    model.SetAnswersProbes(false);
    Feed(model, {0xFE, '6', 0xFE, '7', 0xFE, '9'});
    model.SetSwitch(sim::PanelModel::Switch::kLocal);
    model.Reset();
    model.RequestRestart();
    model.PressKeypad(3);
    std::string error;
    EXPECT_TRUE(model.TypeText("a", &error));
    EXPECT_EQ(Output(model), (Bytes{0x03, 0xFF, 0xBD, 0x00, 0x1C, 0xF0, 0x1C, 0xED}));
}

TEST(PanelModelTest, KeyboardBlocksInBothLayouts) {
    const struct {
        sim::PanelLayout layout;
        std::string text;  // Windows-1252
        Bytes codes;       // between FF BD 00 and ED
    } cases[] = {
        {sim::PanelLayout::kUs, "a", {0x1C, 0xF0, 0x1C}},
        {sim::PanelLayout::kUs, "A", {0x12, 0x1C, 0xF0, 0x1C, 0xF0, 0x12}},
        {sim::PanelLayout::kUs, "?", {0x12, 0x4A, 0xF0, 0x4A, 0xF0, 0x12}},
        {sim::PanelLayout::kUs, "~", {0x12, 0x0E, 0xF0, 0x0E, 0xF0, 0x12}},
        {sim::PanelLayout::kCanadianFrench, "\xE9", {0x4A, 0xF0, 0x4A}},
        {sim::PanelLayout::kCanadianFrench, "\xC9", {0x12, 0x4A, 0xF0, 0x4A, 0xF0, 0x12}},
        {sim::PanelLayout::kCanadianFrench, "?", {0x12, 0x36, 0xF0, 0x36, 0xF0, 0x12}},
        {sim::PanelLayout::kCanadianFrench, "@", {0xE0, 0x11, 0x1E, 0xF0, 0x1E, 0xE0, 0xF0, 0x11}},
        // Dead keys: grave then a; circumflex then e; diaeresis (Shift with the cedilla key)
        // then y; the cedilla then C with Shift; a spacing circumflex is the dead key and space.
        {sim::PanelLayout::kCanadianFrench, "\xE0", {0x52, 0xF0, 0x52, 0x1C, 0xF0, 0x1C}},
        {sim::PanelLayout::kCanadianFrench, "\xEA", {0x54, 0xF0, 0x54, 0x24, 0xF0, 0x24}},
        {sim::PanelLayout::kCanadianFrench,
         "\xFF",
         {0x12, 0x5B, 0xF0, 0x5B, 0xF0, 0x12, 0x35, 0xF0, 0x35}},
        {sim::PanelLayout::kCanadianFrench,
         "\xC7",
         {0x5B, 0xF0, 0x5B, 0x12, 0x21, 0xF0, 0x21, 0xF0, 0x12}},
        {sim::PanelLayout::kCanadianFrench, "^", {0x54, 0xF0, 0x54, 0x29, 0xF0, 0x29}},
        {sim::PanelLayout::kCanadianFrench,
         "\xE1",
         {0xE0, 0x11, 0x4A, 0xF0, 0x4A, 0xE0, 0xF0, 0x11, 0x1C, 0xF0, 0x1C}},
    };
    for (const auto& c : cases) {
        sim::PanelModel model;
        model.SetLayout(c.layout);
        std::string error;
        ASSERT_TRUE(model.TypeText(c.text, &error)) << error;
        Bytes expected = {0xFF, 0xBD, 0x00};
        expected.insert(expected.end(), c.codes.begin(), c.codes.end());
        expected.push_back(0xED);
        EXPECT_EQ(Output(model), expected)
            << sim::PanelLayoutName(c.layout) << " " << int(uint8_t(c.text[0]));
    }
    // What a layout cannot type sends nothing at all.
    sim::PanelModel model;
    std::string error;
    EXPECT_FALSE(model.TypeText("ok\xE9", &error));
    EXPECT_EQ(error, "the us layout has no key for 0xE9");
    EXPECT_TRUE(Output(model).empty());
    // Named keys with modifiers.
    EXPECT_TRUE(model.PressKeyboardKey("ctrl+F2"));
    EXPECT_TRUE(model.PressKeyboardKey("Up"));
    EXPECT_FALSE(model.PressKeyboardKey("hyper+F2"));
    EXPECT_FALSE(model.PressKeyboardKey("F13"));
    EXPECT_EQ(Output(model), (Bytes{0xFF, 0xBD, 0x00, 0x14, 0x06, 0xF0, 0x06, 0xF0, 0x14, 0xED,
                                    0xFF, 0xBD, 0x00, 0xE0, 0x75, 0xE0, 0xF0, 0x75, 0xED}));
}

TEST(PanelModelTest, TunnelledFramesBothWays) {
    sim::PanelModel model;
    RecordingCanPort port;
    model.AttachCanPort(&port);
    // 0x42100, length 3, 01 02 03 as the controller writes it (no byte needs escaping); then an
    // 11-bit frame and a length byte over 8 (eight data bytes are taken).
    Feed(model, {0xFE, 'A', 0x00, 0x38, 0x42, 0x00, 0x03, 1, 2, 3, 0, 0, 0, 0, 0});
    Feed(model, {0xFE, 'A', 0x12, 0x34, 0x01, 0xFF, 0xDE, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Feed(model, {0xFE, 'A', 0x00, 0x38, 0x42, 0x01, 0x0F, 1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(port.frames.size(), 3u);
    EXPECT_EQ(port.frames[0].id, 0x42100u);
    EXPECT_TRUE(port.frames[0].extended);
    EXPECT_FALSE(port.frames[0].remote);
    EXPECT_EQ(port.frames[0].length, 3);
    EXPECT_EQ(Bytes(port.frames[0].data, port.frames[0].data + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(port.frames[1].id, 0x91u);
    EXPECT_FALSE(port.frames[1].extended);
    EXPECT_TRUE(port.frames[1].remote);
    EXPECT_EQ(port.frames[1].length, 1);
    EXPECT_EQ(port.frames[1].data[0], 0xFE);
    EXPECT_TRUE(port.frames[2].remote);
    EXPECT_EQ(port.frames[2].length, 8);
    EXPECT_EQ(port.frames[2].data[7], 8);
    EXPECT_TRUE(Output(model).empty());

    // Offered frames go out as FF B8 and the body, 0xFE escaped.
    sim::PanelCanFrame standard;
    standard.id = 0x91;
    standard.extended = false;
    standard.length = 1;
    standard.data[0] = 0xFE;
    model.OfferCanFrame(standard);
    sim::PanelCanFrame extended;
    extended.id = 0x42180;
    extended.length = 2;
    extended.data[0] = 0xAB;
    extended.data[1] = 0xCD;
    model.OfferCanFrame(extended);
    EXPECT_EQ(Output(model), (Bytes{0xFF, 0xB8, 0x12, 0x20, 0x01, 0xFE, 0xDE,  //
                                    0xFF, 0xB8, 0x00, 0x38, 0x43, 0x00, 0x02, 0xAB, 0xCD}));
}

// The panel's CAN network: a tunnelled frame reaches the network's nodes at the next tick,
// a node's frame comes back to the controller as FF B8; a flood is bounded.
TEST(PanelModelTest, ThePanelNetworkCarriesTheTunnelledFrames) {
    sim::PanelModel model;
    sim::CanNetwork network(sim::PanelCanBridge::kNetwork);
    sim::CanTestNode sensor;
    {
        sim::PanelCanBridge bridge(model);
        network.Attach(&bridge);
        network.Attach(&sensor);
        sensor.AddRule({0x42106, sim::CanTestNode::kAnyCode, 0x42186, {0x40, 1, 1, 0x19}});
        Feed(model, {0xFE, 'A', 0x00, 0x38, 0x42, 0x0C, 0x08, 0, 1, 1, 0, 0, 0, 0, 0});
        network.Tick();
        network.Tick();
        ASSERT_EQ(sensor.Heard().size(), 1u);
        EXPECT_EQ(sensor.Heard()[0].id, 0x42106u);
        EXPECT_EQ(sensor.Heard()[0].dlc, 8);
        for (int i = 0; i < 3; ++i) {
            network.Tick();
        }
        EXPECT_EQ(Output(model),
                  (Bytes{0xFF, 0xB8, 0x00, 0x38, 0x43, 0x0C, 0x04, 0x40, 1, 1, 0x19}));

        for (size_t i = 0; i < sim::PanelCanBridge::kMaxQueued + 5; ++i) {
            Feed(model, {0xFE, 'A', 0x00, 0x38, 0x42, 0x00, 0x01, 7, 0, 0, 0, 0, 0, 0, 0});
        }
        EXPECT_EQ(bridge.Dropped(), 5u);
    }
    Feed(model, {0xFE, 'A', 0x00, 0x38, 0x42, 0x0C, 0x08, 0, 1, 1, 0, 0, 0, 0, 0});
    EXPECT_EQ(model.GetState().received, 15u * (sim::PanelCanBridge::kMaxQueued + 7))
        << "without the bridge the frame goes nowhere";
}

TEST(PanelModelTest, TraceOfCommandsAndReports) {
    sim::PanelModel model;
    Feed(model, {0xFE, 'X', 0xFE, 'G', 5,    2,    'H', 'I',  0xFE, '<',  0xFE, 'd',
                 0,    0,   7,    0,   0x81, 0xFE, ';', 0xFE, '6',  0xFE, 'Z'});
    std::vector<std::string> lines;
    for (const auto& line : model.Trace(100)) {
        lines.push_back(line.text);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"X", "G 5 2", "text \"HI\"", "<", "d 0 0 7 0 (1 bytes)",
                                        ";", "6", "out revision 0", "? 0x5A"}));
    model.ClearTrace();
    EXPECT_TRUE(model.Trace(10).empty());
}

TEST(PanelModelTest, ListenersHearOutputAndChanges) {
    sim::PanelModel model;
    int outputs = 0;
    int changes = 0;
    model.SetOutputListener([&] { ++outputs; });
    model.SetChangeListener([&] { ++changes; });
    Feed(model, {0xFE, '@'});
    EXPECT_EQ(outputs + changes, 0) << "a poll changes nothing";
    Feed(model, {'A'});
    EXPECT_EQ(changes, 1);
    Feed(model, {0xFE, '6'});
    EXPECT_EQ(outputs, 1);
    const uint64_t before = model.GetState().generation;
    Feed(model, {'B'});
    EXPECT_GT(model.GetState().generation, before);
    // The same glyph written again over itself (a screen drawn again) changes nothing.
    const int drawn = changes;
    const uint64_t redrawn = model.GetState().generation;
    Feed(model, {0xFE, 'G', 1, 1, 'A', 'B'});
    EXPECT_EQ(changes, drawn);
    EXPECT_EQ(model.GetState().generation, redrawn);
    Feed(model, {0xFE, 'G', 2, 1, 'C'});
    EXPECT_EQ(changes, drawn + 1);
    EXPECT_GT(model.GetState().generation, redrawn);
}

}  // namespace
}  // namespace panel_model_test
