// A peripheral's state texts and list status, its status line, its divider and its end.
#include "peripherals/peripheral.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/debug_print.h"

namespace peripheral_test {
namespace {

namespace {

// Collects every piece of text the debug sink receives during the status-line test.
std::string g_log;
int g_destroyed = 0;

// Minimal concrete peripheral with class code 38 whose Poll does nothing, so each test sees only
// the base-class behaviour.
class Probe : public CPeripheral {
public:
    Probe(uint16_t id) : CPeripheral(38, id) {}
    void Poll() override {}
};

TEST(Peripheral, StateTextsAndListStatus) {
    Probe p(11);
    // A fresh peripheral's name is expected to be eight spaces, with the other fields zero.
    EXPECT_STREQ(p.name, "        ");
    EXPECT_EQ(p.classCode, 38);
    EXPECT_EQ(p.spare, 0);
    EXPECT_EQ(p.listSlot, 0);
    EXPECT_EQ(p.state, 0);
    struct Case {
        uint8_t state;
        const char* text;
        uint8_t listStatus;
    };
    // States 2 and 5 both read as READING, while 4 and 200 fall back to UNKNOWN; only states 1 and
    // 3 give a nonzero list status.
    for (const Case& c : {Case{0, "SETTING UP", 0}, Case{1, "INIT ERROR", 1}, Case{2, "READING", 0},
                          Case{3, "COMM ERROR", 2}, Case{4, "UNKNOWN", 0}, Case{5, "READING", 0},
                          Case{6, "VALID", 0}, Case{200, "UNKNOWN", 0}}) {
        p.state = c.state;
        const char* text = nullptr;
        // GetStateText returns true only for state 6 (VALID), but it fills in the text for every
        // state.
        EXPECT_EQ(p.GetStateText(&text), c.state == 6) << int(c.state);
        EXPECT_EQ(p.IsValid(), c.state == 6);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(p.ListStatus(), c.listStatus) << int(c.state);
    }
}

// The status line names the catalogue entry of the id, whatever the object calls itself.
TEST(Peripheral, StatusLineNamesTheIdAndWhetherItIsEnabled) {
    g_log.clear();
    DebugSetSink([](const char* t) { g_log += t; });
    Probe clock(90);
    clock.name = "MY CLOCK";
    clock.PrintStatus();
    clock.SetEnabled(1);
    clock.PrintStatus();
    // Id 999 has no catalogue entry, so its line is expected to start with UNKNOWN.
    Probe stranger(999);
    stranger.PrintStatus();
    DebugSetSink(nullptr);
    EXPECT_EQ(g_log,
              "CLOCK01 is currently disabled\nCLOCK01 is currently enabled\n"
              "UNKNOWN is currently disabled\n");
}

// Passes until the first poll from counter 0, then between polls.
TEST(Peripheral, DividerCountsPassesToThePoll) {
    struct Case {
        uint16_t divider;
        uint16_t counter;
        int firstPoll;
        int nextPoll;
    };
    // Counter 9 with divider 10 polls on pass 1 and then every 10 passes; divider 0 behaves like
    // 1; counter 7 with divider 2 still polls on pass 1.
    for (const Case& c : {Case{10, 0, 10, 10}, Case{10, 9, 1, 10}, Case{1, 0, 1, 1},
                          Case{0, 0, 1, 1}, Case{2, 7, 1, 2}}) {
        Probe p(1);
        p.pollDivider = c.divider;
        p.pollCounter = c.counter;
        std::vector<int> polls;
        // Caps the run at 40 passes, so a divider that never polls fails the size assert instead
        // of looping forever.
        for (int pass = 1; pass <= 40 && polls.size() < 2; ++pass) {
            if (p.CountPass()) {
                polls.push_back(pass);
                EXPECT_EQ(p.pollCounter, 0);
            }
        }
        ASSERT_EQ(polls.size(), 2u) << c.divider;
        EXPECT_EQ(polls[0], c.firstPoll) << "divider " << c.divider << " counter " << c.counter;
        EXPECT_EQ(polls[1] - polls[0], c.nextPoll) << "divider " << c.divider;
    }
}

TEST(Peripheral, DestructorRaisesTheHook) {
    g_destroyed = 0;
    PeripheralSetDestroyHook([] { ++g_destroyed; });
    { Probe p(1); }
    // With the hook cleared, destroying the second probe is not counted, which leaves the total at
    // exactly 1.
    PeripheralSetDestroyHook(nullptr);
    { Probe p(2); }
    EXPECT_EQ(g_destroyed, 1);
}

}  // namespace

}  // namespace
}  // namespace peripheral_test
