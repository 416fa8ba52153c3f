// The console prompt edits a line of at most fifty characters and recalls its last sixteen lines.
#include "system/prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace prompt_test {
namespace {

// Collects every character the prompt echoes through Output, so a test can compare the whole
// transcript; the fixture constructor empties it before each test.
std::string g_output;
// Each line the prompt hands to Execute, in order; a line finished with nothing typed shows up as
// an empty string.
std::vector<std::string> g_executed;

// The prompt writes its echo through this function pointer one character per call, so appending
// here rebuilds the exact output stream.
int Output(int c) {
    g_output += static_cast<char>(c);
    return 0;
}
// Checking that flags is 0 makes every test that finishes a line also confirm that the prompt
// passes no flags.
int Execute(const char* line, int flags) {
    EXPECT_EQ(flags, 0);
    g_executed.emplace_back(line);
    return 0;
}

// Each test gets a fresh CPrompt wired to the two recorders, with both recorders emptied first.
class PromptTest : public ::testing::Test {
protected:
    PromptTest() {
        g_output.clear();
        g_executed.clear();
    }
    // Each byte goes through unsigned char so a byte above 0x7F reaches FeedChar as 128..255
    // rather than as a negative value.
    void Type(const std::string& keys) {
        for (const char c : keys) {
            prompt.FeedChar(static_cast<unsigned char>(c));
        }
    }
    CPrompt prompt{&Output, &Execute};
};

struct EditCase {
    const char* name;
    std::string keys;
    std::string output;
    std::vector<std::string> executed;
    std::string line;  // left in the editor
};

// The history rows only pass because Reset also empties the history: earlier rows executed "ls",
// and an up arrow would otherwise recall it.
TEST_F(PromptTest, EditingTable) {
    // Backspace, space, backspace steps the cursor back, blanks the character and steps back
    // again; "lx\bs\r" therefore echoes "lx", this sequence, then "s".
    const std::string erase = "\b \b";
    // In "\x1b[[Cz" the second '[' keeps the escape state and 'C' ends it without effect, so only
    // 'z' is typed; in "\x1bXab" the 'X' ends the escape unechoed.
    const EditCase cases[] = {
        {"plain line", "ls\r", "ls\r\nVMS>", {"ls"}, ""},
        {"line feed ends a line too", "ls\n", "ls\r\nVMS>", {"ls"}, ""},
        {"empty line executes empty command", "\r", "\r\nVMS>", {""}, ""},
        {"backspace removes and erases", "lx\bs\r", "lx" + erase + "s\r\nVMS>", {"ls"}, ""},
        {"delete key acts as backspace", "ab\x7f", "ab" + erase, {}, "a"},
        {"backspace on empty line does nothing", "\b\b", "", {}, ""},
        {"unknown escape ends silently", "\x1bXab", "ab", {}, "ab"},
        {"bracket keeps escape state", "\x1b[[Cz", "z", {}, "z"},
        {"up arrow with empty history keeps the line", "ab\x1b[A", "ab", {}, "ab"},
        {"down arrow with empty history", "\x1b[B\r", "\r\nVMS>", {""}, ""},
    };
    for (const EditCase& c : cases) {
        // Names the failing row in the failure message, since all rows share one test.
        SCOPED_TRACE(c.name);
        g_output.clear();
        g_executed.clear();
        prompt.Reset();
        Type(c.keys);
        EXPECT_EQ(g_output, c.output);
        EXPECT_EQ(g_executed, c.executed);
        // Line() gives the text still being edited, which is empty after a line ends.
        EXPECT_EQ(std::string(prompt.Line()), c.line);
    }
}

// Fifty 'x' fill the line; the three 'y' are dropped unechoed, and the full fifty characters are
// what gets executed and stored as the newest history entry.
TEST_F(PromptTest, LineHoldsFiftyCharactersAndIgnoresMore) {
    const std::string fifty(50, 'x');
    Type(fifty + "yyy");
    EXPECT_EQ(prompt.LineLength(), 50u);
    EXPECT_EQ(g_output, fifty) << "ignored characters are not echoed";
    Type("\r");
    ASSERT_EQ(g_executed.size(), 1u);
    EXPECT_EQ(g_executed[0], fifty);
    // HistoryEntry(0) is the most recent line.
    EXPECT_EQ(prompt.HistoryEntry(0), fifty);
}

// "one" and "two" are kept while the empty line is not, and recalling removes an entry from the
// history rather than just reading it.
TEST_F(PromptTest, RecallTakesTheMostRecentEntryOutOfTheHistory) {
    Type("one\rtwo\r\r");
    EXPECT_EQ(prompt.HistoryCount(), 2u) << "the empty line is not kept";
    g_output.clear();
    Type("ab\x1b[A");
    // Two typed characters give two erase sequences before the recalled entry is printed.
    EXPECT_EQ(g_output, "ab\b \b\b \btwo") << "the typed line is erased, the entry shown";
    EXPECT_EQ(std::string(prompt.Line()), "two");
    EXPECT_EQ(prompt.HistoryCount(), 1u);
    // The down arrow also takes the most recent remaining entry, here "one", which leaves the
    // history empty.
    Type("\x1b[B");
    EXPECT_EQ(std::string(prompt.Line()), "one");
    EXPECT_EQ(prompt.HistoryCount(), 0u);
    Type("\x1b[A");
    EXPECT_EQ(std::string(prompt.Line()), "one") << "nothing left to recall";
    Type("\r");
    EXPECT_EQ(g_executed.back(), "one");
    // Executing the recalled "one" stores it again, so the count goes from 0 to 1.
    EXPECT_EQ(prompt.HistoryCount(), 1u) << "a recalled line executed goes back in";
}

// Forty lines go in but only sixteen stay: entry 0 is cmd39 and entry 15 is cmd39 minus 15, cmd24.
TEST_F(PromptTest, HistoryKeepsTheLastSixteenLines) {
    for (int i = 0; i < 40; ++i) {
        Type("cmd" + std::to_string(i) + "\r");
    }
    EXPECT_EQ(prompt.HistoryCount(), CPrompt::kHistoryDepth);
    EXPECT_EQ(std::string(prompt.HistoryEntry(0)), "cmd39");
    EXPECT_EQ(std::string(prompt.HistoryEntry(15)), "cmd24");
    // An index past the kept entries gives an empty text rather than failing.
    EXPECT_EQ(std::string(prompt.HistoryEntry(16)), "");
    // Sixteen up arrows walk from cmd39 down to cmd24, each replacing the line shown before it.
    for (int i = 39; i >= 24; --i) {
        Type("\x1b[A");
        EXPECT_EQ(std::string(prompt.Line()), "cmd" + std::to_string(i));
    }
    // A seventeenth up arrow finds nothing left and keeps cmd24 in the line.
    Type("\x1b[A");
    EXPECT_EQ(std::string(prompt.Line()), "cmd24");
}

// With no output function the prompt neither keeps characters nor executes "ls", and PrintPrompt
// is called only to show it returns without output.
TEST_F(PromptTest, NothingHappensWithoutAnOutputFunction) {
    CPrompt silent(nullptr, &Execute);
    for (const char c : std::string("ls\r")) {
        silent.FeedChar(c);
    }
    EXPECT_TRUE(g_executed.empty());
    EXPECT_EQ(silent.LineLength(), 0u);
    silent.PrintPrompt();
}

// Without Execute the line still echoes, the prompt is printed again and the editor is left empty.
TEST_F(PromptTest, WithoutExecuteFunctionTheLineStillEnds) {
    CPrompt noExec(&Output, nullptr);
    for (const char c : std::string("ls\r")) {
        noExec.FeedChar(c);
    }
    EXPECT_EQ(g_output, "ls\r\nVMS>");
    EXPECT_EQ(noExec.LineLength(), 0u);
}

// With a text output the prompt after a line and a recalled line go out whole, each in one
// write, so a line another task prints meanwhile comes before or after them, never inside.
TEST_F(PromptTest, TextsGoOutWholeThroughTheTextOutput) {
    // Static, because the lambda handed to SetTextOutput captures nothing and can only reach
    // objects with static storage.
    static std::vector<std::string> pieces;
    pieces.clear();
    prompt.SetTextOutput([](const char* text) { pieces.emplace_back(text); });
    Type("vms -s\r");
    // Keystrokes and the line end still go through Output; only the prompt text moves to the text
    // output.
    EXPECT_EQ(g_output, "vms -s\r\n") << "typed characters are echoed one by one";
    EXPECT_EQ(pieces, std::vector<std::string>{"VMS>"});
    Type("\x1b[A");
    // The recalled line arrives as a single piece, with no erase sequences since the line was
    // empty.
    EXPECT_EQ(pieces, (std::vector<std::string>{"VMS>", "vms -s"}));
    prompt.PrintPrompt();
    EXPECT_EQ(pieces.back(), "VMS>");
}

}  // namespace
}  // namespace prompt_test
