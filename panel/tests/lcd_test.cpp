// The panel device against a recording port, byte for byte: the escape rule by the panel's
// revisions, text through the character map, the print family's positions and fields, bitmaps
// and the status icons, busy sections, the icons-invalid flag, and a second writer meeting the
// busy byte.
#include "panel/link/lcd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "panel/link/panel_device_owner.h"
#include "panel/link/panel_mirror.h"
#include "runtime/tests/kernel_fixture.h"

namespace lcd_test {
namespace {

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::Captured;

// Records what the device writes. A byte equal to holdOn makes the writer sleep holdTicks
// inside PutChar once (a writer stopped while its write is half out).
class RecordingPort : public CSerialDriver {
public:
    // Each byte is recorded before the optional hold, so a test can see the byte the writer is
    // stopped on. holdTicks is cleared before sleeping, which makes the hold one-shot: later bytes
    // equal to holdOn go straight through until a test sets holdTicks again.
    int PutChar(uint8_t byte) override {
        bytes.push_back(byte);
        if (holdTicks != 0 && byte == holdOn) {
            const ULONG ticks = holdTicks;
            holdTicks = 0;
            tx_thread_sleep(ticks);
        }
        return 1;
    }
    // Reports that no input is waiting: it returns 0 and fills the value with all ones.
    int GetChar(uint32_t* value) override {
        *value = 0xFFFFFFFF;
        return 0;
    }
    // Opening and baud changes always succeed, so nothing in these tests depends on port setup.
    int Open(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 1; }
    int SetBaud(uint32_t) override { return 1; }

    // Swapping with an empty vector hands over everything recorded and leaves the port empty. Each
    // Run therefore returns only the bytes written by its own call.
    Bytes Take() {
        Bytes out;
        out.swap(bytes);
        return out;
    }

    Bytes bytes;
    // With holdTicks at 0, PutChar never sleeps, whatever holdOn holds.
    uint8_t holdOn = 0;
    ULONG holdTicks = 0;
};

// Collects the bytes the device copies to an attached mirror, so they can be compared with what
// reached the port.
class RecordingMirror : public PanelMirror {
public:
    int PutChar(uint8_t byte) override {
        bytes.push_back(byte);
        return 1;
    }
    Bytes bytes;
};

class Owner : public PanelDeviceOwner {
public:
    // The countdown reads not zero from the n-th question on (0: never).
    uint8_t PanelResetCountdown() const override {
        // asked counts every query and is mutable because the method is const. For example, with
        // resetFrom 3 the first two questions read 0 and the third and later ones read 20.
        ++asked;
        return resetFrom != 0 && asked >= resetFrom ? 20 : 0;
    }
    // dropped counts each time the device reports a write it gave up on.
    void OnPanelWriteDropped() override { ++dropped; }
    mutable unsigned asked = 0;
    unsigned resetFrom = 0;
    unsigned dropped = 0;
};

// Copies the characters unchanged, with no character mapping, for comparing text the device should
// pass through as is.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Joins the parts in order. An empty part adds nothing, which lets a case with no position message
// reuse the same expression.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

class LcdTest : public testing_support::KernelTest {
protected:
    // Boot creates the event group and the second writer thread at priority 3, auto-started,
    // before any test runs. Open must report ready on the runner thread. The FE ';' it writes is
    // taken here, so every test starts with an empty port.
    void SetUp() override {
        Boot([this](uint8_t*) {
            tx_event_flags_create(&otherEvents_, "other");
            tx_thread_create(&other_, "other writer", &LcdTest::OtherEntry,
                             reinterpret_cast<ULONG_PTR>(this), otherStack_, sizeof otherStack_, 3,
                             3, 0, TX_AUTO_START);
        });
        InThread([this] { ASSERT_EQ(lcd_.Open(&port_, &owner_), CLCD::kOpenReady); });
        EXPECT_EQ(port_.Take(), (Bytes{0xFE, ';'}));
    }
    void TearDown() override { Shutdown(); }

    // Runs fn on the runner thread and returns what the device wrote meanwhile.
    Bytes Run(const std::function<void()>& fn) {
        InThread(fn);
        return port_.Take();
    }
    // Runs fn on the second writer thread (priority 3) at the next kernel step.
    void InOther(std::function<void()> fn) {
        // The work is stored before bit 1 is set, so the woken thread finds it in place.
        otherWork_ = std::move(fn);
        tx_event_flags_set(&otherEvents_, 1, TX_OR);
    }

    RecordingPort port_;
    Owner owner_;
    CLCD lcd_;

private:
    // Waits forever on bit 1, clearing it on wake. The work is moved out and the member set to
    // nullptr before running it, because a moved-from std::function is left in an unspecified
    // state. A wake with no new work then does nothing.
    static void OtherEntry(ULONG_PTR self) {
        auto* test = reinterpret_cast<LcdTest*>(self);
        for (;;) {
            ULONG actual = 0;
            tx_event_flags_get(&test->otherEvents_, 1, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER);
            if (test->otherWork_) {
                auto work = std::move(test->otherWork_);
                test->otherWork_ = nullptr;
                work();
            }
        }
    }
    TX_EVENT_FLAGS_GROUP otherEvents_{};
    TX_THREAD other_{};
    // The 4096-byte, 16-aligned array is handed to tx_thread_create as the second writer's stack.
    alignas(16) uint8_t otherStack_[4096];
    std::function<void()> otherWork_;
};

// Only bytes after the first are escaped: FE becomes FF DE, FF becomes FF DF, and DE and DF pass
// unchanged. The case table fixes which revision pairs escape and which send the command raw.
TEST_F(LcdTest, CommandsEscapeTheirArgumentsByTheRevisions) {
    const Bytes command = {0xFE, 'x', 0xFE, 0xFF, 0x20, 0xDE, 0xDF};
    const Bytes escaped = {0xFE, 'x', 0xFF, 0xDE, 0xFF, 0xDF, 0x20, 0xDE, 0xDF};
    const struct {
        uint8_t first, second;
        bool escaping;
    } cases[] = {{0, 0, true},  {0, 7, true},  {7, 0, true},   {15, 9, true},
                 {0, 3, false}, {1, 0, false}, {6, 15, false}, {4, 4, false}};
    for (const auto& c : cases) {
        lcd_.SetFirstRevision(c.first);
        lcd_.SetSecondRevision(c.second);
        // The command counts as written (1) in both the escaping and the raw mode.
        EXPECT_EQ(Run([&] { EXPECT_EQ(lcd_.WriteCommand(command.data(), 7), 1u); }),
                  c.escaping ? escaped : command)
            << int(c.first) << "/" << int(c.second);
        // A command's first byte goes raw even when it is 0xFF.
        const Bytes odd = {0xFF, 0xFF};
        EXPECT_EQ(Run([&] { lcd_.WriteCommand(odd.data(), 2); }),
                  c.escaping ? (Bytes{0xFF, 0xFF, 0xDF}) : odd);
    }
    // Revisions 0/0 are an escaping pair, so the position checks below see escaped column bytes.
    lcd_.SetFirstRevision(0);
    lcd_.SetSecondRevision(0);
    // The cursor with a column byte 0xFE: FE 'G' FF DE row.
    EXPECT_EQ(Run([&] { lcd_.SetPosition(0xFE, 3, true); }), (Bytes{0xFE, 'G', 0xFF, 0xDE, 3}));
    // With false the position is only stored and nothing is sent. SetCursor then sends the stored
    // column 5 and row 2, and GetColumn reads the stored column back.
    EXPECT_EQ(Run([&] { lcd_.SetPosition(5, 2, false); }), Bytes{});
    EXPECT_EQ(Run([&] { lcd_.SetCursor(); }), (Bytes{0xFE, 'G', 5, 2}));
    EXPECT_EQ(lcd_.GetColumn(), 5);
}

// Each call sends FE, its letter and its arguments, and returns 1. An argument of 0xFF goes out as
// FF DF, as in the colour and the rectangle colour, while a 0 argument goes out as is.
TEST_F(LcdTest, OneByteCommands) {
    const struct {
        std::function<uint32_t(CLCD&)> call;
        Bytes bytes;
    } cases[] = {
        {[](CLCD& l) { return l.BacklightOn(10); }, {0xFE, 'B', 10}},
        {[](CLCD& l) { return l.BacklightOff(); }, {0xFE, 'F'}},
        {[](CLCD& l) { return l.LocalModeOn(); }, {0xFE, 'V'}},
        {[](CLCD& l) { return l.LocalModeOff(); }, {0xFE, 'W'}},
        {[](CLCD& l) { return l.ShowActivity(); }, {0xFE, 'Y'}},
        {[](CLCD& l) { return l.Poll(); }, {0xFE, '@'}},
        {[](CLCD& l) { return l.StartProbe(); }, {0xFE, '6'}},
        {[](CLCD& l) { return l.RevisionProbe(); }, {0xFE, '7'}},
        {[](CLCD& l) { return l.PeriodicProbe(); }, {0xFE, '9'}},
        {[](CLCD& l) { return l.AdjustDisplay(16); }, {0xFE, 'P', 16}},
        {[](CLCD& l) { return l.SetDrawColour(0xFF); }, {0xFE, 'c', 0xFF, 0xDF}},
        {[](CLCD& l) { return l.PutPixel(3, 4); }, {0xFE, 'p', 3, 4}},
        {[](CLCD& l) { return l.DrawRectangle(0xFF, 1, 2, 3, 4); },
         {0xFE, 'r', 0xFF, 0xDF, 1, 2, 3, 4}},
        {[](CLCD& l) { return l.FillRectangle(0, 1, 2, 3, 4); }, {0xFE, 'x', 0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        uint32_t result = 0;
        // On failure, the case is named by its command letter, the second expected byte.
        EXPECT_EQ(Run([&] { result = c.call(lcd_); }), c.bytes) << char(c.bytes[1]);
        EXPECT_EQ(result, 1u);
    }
}

// Input is treated as Windows-1252 and mapped byte by byte. Bytes the map has no entry for,
// including FE, FF, control codes and 7F, are left out rather than escaped. The euro sign comes
// out as a blank.
TEST_F(LcdTest, TextThroughTheCharacterMap) {
    const struct {
        std::string text;  // Windows-1252
        Bytes bytes;
    } cases[] = {
        {"Hello ~", Text("Hello ~")},
        {"\xE9t\xE9", {0x82, 't', 0x82}},  // e acute
        {"\xC7"
         "a",
         {0x80, 'a'}},                                   // C cedilla
        {"\xC0\xC9\xD1\xFC", {0x41, 0x90, 0x4E, 0x9A}},  // A grave, E acute, N tilde, u umlaut
        {"\xA3\x80\x83", {0x9C, 0x20, 0x9F}},            // pound, euro (a blank), florin
        {"a\xFE\xFF"
         "b",
         Text("ab")},  // never escaped: dropped
        {"a\x01\x1F\x7F"
         "b",
         Text("ab")},  // outside the map: dropped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run([&] { lcd_.SendString(c.text.c_str()); }), c.bytes) << c.text;
    }
    // A single character goes through the same map as strings: E9 becomes 82.
    EXPECT_EQ(Run([&] { lcd_.PutChar('\xE9'); }), Bytes{0x82});
    // Line feed, carriage return and backspace send the stored position within the text; the
    // printed characters do not move it.
    InThread([&] { lcd_.SetPosition(7, 8, false); });
    EXPECT_EQ(Run([&] { lcd_.SendString("ab\ncd\re"); }),
              Cat({Text("ab"), {0xFE, 'G', 7, 1}, Text("cd"), {0xFE, 'G', 1, 1}, Text("e")}));
    // At column 5 a backspace sends one blank and at column 6 two blanks. In both cases the stored
    // position is then resent unchanged.
    InThread([&] { lcd_.SetPosition(5, 2, false); });
    EXPECT_EQ(Run([&] { lcd_.SendString("\b"); }), (Bytes{' ', 0xFE, 'G', 5, 2}));
    InThread([&] { lcd_.SetPosition(6, 2, false); });
    EXPECT_EQ(Run([&] { lcd_.SendString("\b"); }), (Bytes{' ', ' ', 0xFE, 'G', 6, 2}));
}

// On the 40-column line, "abcd" centred starts at column 19 and right-justified at column 36.
// Forty characters go to column 1 centred and column 0 right. Text longer than the line starts at
// column 1. Rows 0 and 9 and justification values 5 and 1 send no position, yet the text still
// goes out.
TEST_F(LcdTest, PrintLinePositions) {
    const std::string forty(40, 'W');
    const std::string long43(43, 'L');
    const struct {
        int row, justification;
        std::string text;
        Bytes position;  // empty: none sent
    } cases[] = {
        {3, CLCD::kLeft, "abc", {0xFE, 'G', 1, 3}},
        {3, CLCD::kCentred, "abcd", {0xFE, 'G', 19, 3}},
        {3, CLCD::kRight, "abcd", {0xFE, 'G', 36, 3}},
        {8, CLCD::kCentred, forty, {0xFE, 'G', 1, 8}},
        {8, CLCD::kRight, forty, {0xFE, 'G', 0, 8}},
        {1, CLCD::kCentred, long43, {0xFE, 'G', 1, 1}},  // not column 255
        {1, CLCD::kRight, forty + "X", {0xFE, 'G', 1, 1}},
        {0, CLCD::kLeft, "abc", {}},
        {9, CLCD::kLeft, "abc", {}},
        {2, 5, "abc", {}},
        {2, 1, "abc", {}},
    };
    // Each case expects the position message, if any, followed by the unmapped text.
    for (const auto& c : cases) {
        EXPECT_EQ(Run([&] { lcd_.PrintLine(c.row, c.justification, "%s", c.text.c_str()); }),
                  Cat({c.position, Text(c.text)}))
            << c.row << " " << c.justification << " " << c.text.size();
    }
    // The formatted text must fit the 200-byte buffer with room to spare.
    EXPECT_EQ(Run([&] { lcd_.PrintLine(1, CLCD::kLeft, "%s", std::string(199, 'x').c_str()); }),
              Bytes{});
    // 198 characters still fit: the 4-byte position plus all 198 characters reach the port.
    EXPECT_EQ(Run([&] { lcd_.PrintAt(1, 1, "%s", std::string(198, 'x').c_str()); }).size(),
              4u + 198);
}

// A field is 10 columns wide starting at the given column. Longer text is cut to 10 characters,
// and shorter text is padded: centred "abc" gets 4 blanks before and 3 after. The position is
// always sent. An unknown justification sends no field text, column 38 keeps only 2 characters,
// and column 45 keeps none.
TEST_F(LcdTest, FieldsAndPaddedLines) {
    const struct {
        int column, justification;
        std::string text;
        std::string field;
    } cases[] = {
        {30, CLCD::kLeft, "twelve chars", "twelve cha"},
        {30, CLCD::kRight, "twelve chars", "twelve cha"},
        {30, CLCD::kLeft, "abc", "abc       "},
        {30, CLCD::kCentred, "abc", "    abc   "},
        {30, CLCD::kRight, "abc", "       abc"},
        {30, 7, "abc", ""},
        {38, CLCD::kLeft, "abc", "ab"},
        {45, CLCD::kLeft, "abc", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run([&] { lcd_.PrintField(4, c.column, c.justification, "%s", c.text.c_str()); }),
                  Cat({{0xFE, 'G', uint8_t(c.column), 4}, Text(c.field)}))
            << c.column << " " << c.justification << " " << c.text;
    }
    // A padded line starts at column 1 and is filled with blanks to 40 columns: "12 items" plus 32
    // blanks, or 18 + "MENU" + 18. An overlong result is cut at 40.
    EXPECT_EQ(Run([&] { lcd_.PrintLinePadded(2, CLCD::kLeft, "%d items", 12); }),
              Cat({{0xFE, 'G', 1, 2}, Text("12 items" + std::string(32, ' '))}));
    EXPECT_EQ(Run([&] { lcd_.PrintLinePadded(2, CLCD::kCentred, "%s", "MENU"); }),
              Cat({{0xFE, 'G', 1, 2}, Text(std::string(18, ' ') + "MENU" + std::string(18, ' '))}));
    EXPECT_EQ(
        Run([&] { lcd_.PrintLinePadded(2, CLCD::kCentred, "%s", std::string(45, 'z').c_str()); }),
        Cat({{0xFE, 'G', 1, 2}, Text(std::string(40, 'z'))}));
    // The position message carries the column before the row, so PrintAt(5, 7) sends 7 then 5. Row
    // 0 sends the text with no position.
    EXPECT_EQ(Run([&] { lcd_.PrintAt(5, 7, "%03d", 7); }), Cat({{0xFE, 'G', 7, 5}, Text("007")}));
    EXPECT_EQ(Run([&] { lcd_.PrintAt(0, 7, "x"); }), Text("x"));
}

// ClearLine writes the position plus 40 blanks. ClearLineFrom(3, 30) writes only the 10 blanks to
// the end of the line. Of the three clears, only the one on row 1 raises the icons-invalid flag.
TEST_F(LcdTest, ClearingAndTheIconsInvalidFlag) {
    EXPECT_EQ(Run([&] { lcd_.ClearLine(2); }),
              Cat({{0xFE, 'G', 1, 2}, Text(std::string(40, ' '))}));
    EXPECT_EQ(lcd_.IconsInvalid(), 0);
    EXPECT_EQ(Run([&] { lcd_.ClearLineFrom(3, 30); }),
              Cat({{0xFE, 'G', 30, 3}, Text(std::string(10, ' '))}));
    EXPECT_EQ(lcd_.IconsInvalid(), 0);
    EXPECT_EQ(Run([&] { lcd_.ClearLine(1); }).size(), 4u + 40);
    EXPECT_EQ(lcd_.IconsInvalid(), 1);
    lcd_.ClearIconsInvalid();
    // A screen clear sets it too, and the clearer sleeps 7 ticks.
    ULONG slept = 0;
    // The clear runs on a thread of its own so the test can step time. Advance(10) is enough to
    // cover the sleep.
    StartInThread([&] {
        const ULONG before = tx_time_get();
        lcd_.ClearScreen();
        slept = tx_time_get() - before;
    });
    Advance(10);
    EXPECT_EQ(port_.Take(), (Bytes{0xFE, 'X'}));
    EXPECT_EQ(slept, CLCD::kClearSleepTicks);
    EXPECT_EQ(lcd_.IconsInvalid(), 1);
}

// Up to 8 pixels wide takes one data byte a row, so 5 x 3 sends three bytes. The far corner is
// (16+4, 40+2) = (20, 42).
TEST_F(LcdTest, Bitmaps) {
    const uint8_t data[6] = {0xA8, 0xFE, 0x50, 0xFF, 0x01, 0x02};
    uint32_t result = 9;
    // 5 x 3: three data bytes, corner (x + 4, y + 2); 0xFE and 0xFF escaped.
    EXPECT_EQ(Run([&] { result = lcd_.Bitmap(16, 40, 5, 3, data); }),
              (Bytes{0xFE, 'd', 16, 40, 20, 42, 0xA8, 0xFF, 0xDE, 0x50}));
    EXPECT_EQ(result, CLCD::kBitmapDone);
    // 9 wide: two bytes a row; the corner wraps as a byte.
    EXPECT_EQ(Run([&] { result = lcd_.Bitmap(250, 0, 9, 1, data); }),
              (Bytes{0xFE, 'd', 250, 0, 2, 0, 0xA8, 0xFF, 0xDE}));
    // Sizes the corners cannot carry send nothing.
    for (const auto& size : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {257, 1}, {-3, 2}}) {
        const int w = size.first;
        const int h = size.second;
        EXPECT_EQ(Run([&] { result = lcd_.Bitmap(0, 0, w, h, data); }), Bytes{}) << w << "x" << h;
        EXPECT_EQ(result, CLCD::kBitmapNotDone);
    }
    // A panel reset stops the transfer before the byte where the countdown shows.
    owner_.asked = 0;
    owner_.resetFrom = 3;
    EXPECT_EQ(Run([&] { result = lcd_.Bitmap(0, 0, 8, 6, data); }),
              (Bytes{0xFE, 'd', 0, 0, 7, 5, 0xA8, 0xFF, 0xDE}));
    EXPECT_EQ(result, CLCD::kBitmapNotDone);
    owner_.resetFrom = 0;
    // A write right after the stopped transfer goes through, so the stop released the busy byte.
    EXPECT_EQ(Run([&] { lcd_.PutChar('k'); }), Text("k")) << "the busy byte was released";
}

// Each icon is an 8 x 8 bitmap on the top row at its own x, with corner (x+7, 7). It sends one
// data byte per row.
TEST_F(LcdTest, EachIconAtItsPlace) {
    const struct {
        std::function<uint32_t(CLCD&)> draw;
        uint8_t x;
        Bytes picture;
    } icons[] = {
        {[](CLCD& l) { return l.DrawPadlockIcon(); },
         8,
         {0x7E, 0xC3, 0xC3, 0x3C, 0x7E, 0x66, 0x7E, 0x00}},
        {[](CLCD& l) { return l.DrawLetterCIcon(); },
         8,
         {0x00, 0x1C, 0x3C, 0x30, 0x30, 0x3C, 0x1C, 0x00}},
        {[](CLCD& l) { return l.DrawLetterRIcon(); },
         8,
         {0x00, 0x78, 0x44, 0x78, 0x48, 0x44, 0x44, 0x00}},
        {[](CLCD& l) { return l.DrawPortIcon(); },
         0,
         {0x00, 0x40, 0x4E, 0x44, 0x44, 0x74, 0x04, 0x00}},
        {[](CLCD& l) { return l.DrawHourglassIcon(1); },
         232,
         {0x7E, 0x7E, 0x3C, 0x18, 0x24, 0x42, 0x7E, 0x00}},
        {[](CLCD& l) { return l.DrawHourglassIcon(2); },
         232,
         {0x7E, 0x42, 0x3C, 0x18, 0x24, 0x7E, 0x7E, 0x00}},
        {[](CLCD& l) { return l.DrawHourglassIcon(3); },
         232,
         {0x7E, 0x42, 0x24, 0x18, 0x3C, 0x7E, 0x7E, 0x00}},
        {[](CLCD& l) { return l.DrawLevelIcon(1); },
         224,
         {0x0C, 0x1F, 0x3C, 0x5F, 0x8C, 0x80, 0x80, 0x00}},
        {[](CLCD& l) { return l.DrawLevelIcon(2); },
         224,
         {0x00, 0x18, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x00}},
        {[](CLCD& l) { return l.DrawLevelIcon(6); },
         224,
         {0x00, 0x18, 0x66, 0x42, 0x42, 0x42, 0x7E, 0x00}},
        {[](CLCD& l) { return l.DrawLinkIcon(); },
         216,
         {0x04, 0x4E, 0x55, 0x44, 0x44, 0x40, 0x78, 0x00}},
        {[](CLCD& l) { return l.DrawActivityIcon(); },
         16,
         {0x00, 0x04, 0x22, 0x4F, 0xF2, 0x44, 0x20, 0x00}},
    };
    for (const auto& icon : icons) {
        uint32_t result = 9;
        EXPECT_EQ(Run([&] { result = icon.draw(lcd_); }),
                  Cat({{0xFE, 'd', icon.x, 0, uint8_t(icon.x + 7), 7}, icon.picture}))
            << int(icon.x);
        // Every icon draw reports kBitmapDone.
        EXPECT_EQ(result, CLCD::kBitmapDone);
    }
    const struct {
        std::function<uint32_t(CLCD&)> erase;
        Bytes corners;
    } erases[] = {
        {[](CLCD& l) { return l.EraseIcon1(); }, {8, 0, 16, 8}},
        {[](CLCD& l) { return l.EraseIcon2(); }, {0, 0, 7, 7}},
        {[](CLCD& l) { return l.EraseIcon3(); }, {232, 0, 240, 8}},
        {[](CLCD& l) { return l.EraseIcon4(); }, {224, 0, 232, 8}},
        {[](CLCD& l) { return l.EraseIcon5(); }, {216, 0, 223, 8}},
        {[](CLCD& l) { return l.EraseIcon6(); }, {16, 0, 24, 8}},
    };
    // An erase is a filled rectangle in colour 0 over that icon's corners.
    for (const auto& e : erases) {
        EXPECT_EQ(Run([&] { e.erase(lcd_); }), Cat({{0xFE, 'x', 0}, e.corners}));
    }
    // A frame number outside the icon's set sends nothing and reports kBitmapNotDone.
    EXPECT_EQ(Run([&] { EXPECT_EQ(lcd_.DrawHourglassIcon(4), CLCD::kBitmapNotDone); }), Bytes{});
    EXPECT_EQ(Run([&] { EXPECT_EQ(lcd_.DrawLevelIcon(0), CLCD::kBitmapNotDone); }), Bytes{});
}

// An end with nothing open returns OS_SUCCESS and sends nothing. Every begin sends FE '<', but
// only the end that closes the last open section sends FE ';'.
TEST_F(LcdTest, NestedBusySectionsAndAnUnmatchedEnd) {
    EXPECT_EQ(Run([&] { EXPECT_EQ(lcd_.EndBusy(), OS_SUCCESS); }), Bytes{}) << "nothing open";
    EXPECT_EQ(Run([&] { lcd_.BeginBusy(); }), (Bytes{0xFE, '<'}));
    EXPECT_EQ(Run([&] { lcd_.BeginBusy(); }), (Bytes{0xFE, '<'}));
    EXPECT_EQ(Run([&] { lcd_.EndBusy(); }), Bytes{});
    EXPECT_EQ(Run([&] { lcd_.EndBusy(); }), (Bytes{0xFE, ';'}));
    // Ends beyond the open sections do not lift the count: the next section still shows.
    EXPECT_EQ(Run([&] {
                  lcd_.EndBusy();
                  lcd_.EndBusy();
              }),
              Bytes{});
    // Since the surplus ends left the count at zero rather than below it, a fresh begin/end pair
    // sends both messages again.
    EXPECT_EQ(Run([&] {
                  lcd_.BeginBusy();
                  lcd_.EndBusy();
              }),
              (Bytes{0xFE, '<', 0xFE, ';'}));
}

TEST_F(LcdTest, ABusySectionWaitsForAnotherWriterToFinish) {
    // The first writer stops inside its text for 5 ticks with the busy byte held; a section's
    // start and end meanwhile reach the panel once it is done, not never.
    for (const uint8_t letter : {uint8_t('<'), uint8_t(';')}) {
        // The trace labels the failure with the section letter being tested.
        SCOPED_TRACE(letter);
        // PutChar cleared holdTicks after the last hold, so each pass arms the hold again.
        port_.holdOn = 'b';
        port_.holdTicks = 5;
        StartInThread([&] { lcd_.SendString("abc"); });
        // One tick gets the runner into its hold on 'b', with the busy byte held.
        Advance(1);
        ASSERT_TRUE(lcd_.Busy());
        // On the second pass, the end closes the section the first pass opened, so it sends FE
        // ';'.
        InOther([&] { letter == '<' ? lcd_.BeginBusy() : lcd_.EndBusy(); });
        Advance(20);
        // The section's message follows the whole text: it waited for the first writer instead of
        // being dropped.
        EXPECT_EQ(port_.Take(), Cat({Text("abc"), {0xFE, letter}}));
    }
}

// Opens fail with kOpenMissing when the port or the owner is null.
TEST_F(LcdTest, OpenResults) {
    RecordingPort port;
    Owner owner;
    CLCD noPort;
    CLCD noOwner;
    InThread([&] {
        EXPECT_EQ(noPort.Open(nullptr, &owner), CLCD::kOpenMissing);
        EXPECT_EQ(noOwner.Open(&port, nullptr), CLCD::kOpenMissing);
        // Its kernel objects exist already: a second open creates nothing and sends nothing.
        EXPECT_EQ(noOwner.Open(&port, nullptr), CLCD::kOpenKernelObjects);
        // Without a port, writes go nowhere and still count as sent.
        EXPECT_EQ(noPort.Poll(), 1u);
    });
    // port is used only by noOwner, so its two opens together wrote just FE ';'.
    EXPECT_EQ(port.bytes, (Bytes{0xFE, ';'}));
}

// The mirror receives exactly the bytes that reached the port.
TEST_F(LcdTest, TheMirrorGetsEveryByte) {
    RecordingMirror mirror;
    lcd_.AttachMirror(&mirror);
    const Bytes sent = Run([&] {
        lcd_.PrintAt(2, 3, "\xE9");
        lcd_.FillRectangle(0xFF, 1, 2, 3, 4);
        lcd_.DrawPadlockIcon();
    });
    EXPECT_EQ(mirror.bytes, sent);
    // 4 + 1 is the position and the mapped E9; 8 is the fill, with its FF colour escaped; 14 is
    // the padlock's 6 header bytes and 8 data bytes.
    EXPECT_EQ(sent.size(), 4u + 1 + 8 + 14);
}

TEST_F(LcdTest, ASecondWriterFindingTheBusyByteDropsItsWrite) {
    // At trace level 1, each dropped write prints a warning line that Captured() collects.
    DebugSetTraceLevel(1);
    // The first writer stops inside its text for 5 ticks with the busy byte held.
    port_.holdOn = 'b';
    port_.holdTicks = 5;
    StartInThread([&] { lcd_.SendString("abc"); });
    Advance(1);
    EXPECT_TRUE(lcd_.Busy());
    uint32_t command = 9;
    uint32_t bitmap = 9;
    const uint8_t data[1] = {0x55};
    // All three writes run on the second writer while the runner holds the busy byte.
    InOther([&] {
        command = lcd_.Poll();
        lcd_.SendString("zz");
        bitmap = lcd_.Bitmap(0, 0, 8, 1, data);
    });
    Advance(1);
    // The dropped command returns 0 and the dropped bitmap returns kBitmapNotDone.
    EXPECT_EQ(command, 0u);
    EXPECT_EQ(bitmap, CLCD::kBitmapNotDone);
    EXPECT_EQ(owner_.dropped, 3u) << "each drop asks the owner for a full redraw";
    EXPECT_EQ(Captured(),
              "CLCD::WriteCommand: Warning Write Failed\n"
              "CLCD::SendString: Warning Write Failed\n"
              "CLCD::Bitmap: Warning Write Failed\n");
    // Five ticks let the held writer finish and give up the busy byte. None of the dropped writes
    // reached the port.
    Advance(5);
    EXPECT_FALSE(lcd_.Busy());
    EXPECT_EQ(port_.Take(), Text("abc")) << "the first writer's bytes stay whole";
    // Once the busy byte is free, the same writer's Poll goes out and returns 1.
    InOther([&] { command = lcd_.Poll(); });
    Advance(1);
    EXPECT_EQ(command, 1u);
    EXPECT_EQ(port_.Take(), (Bytes{0xFE, '@'}));
    // At trace level 0 the lines stay quiet.
    DebugSetTraceLevel(0);
    Captured().clear();
    // holdOn is still 'b', so rearming holdTicks repeats the same hold at trace level 0.
    port_.holdTicks = 5;
    StartInThread([&] { lcd_.SendString("abc"); });
    Advance(1);
    InOther([&] { lcd_.Poll(); });
    // Six ticks cover the 5-tick hold, so the drop has happened by the time the empty capture is
    // checked.
    Advance(6);
    EXPECT_EQ(Captured(), "");
}

}  // namespace

}  // namespace
}  // namespace lcd_test
