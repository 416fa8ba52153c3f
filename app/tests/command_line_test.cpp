// Command line of dmsc: known options in both spellings, --help, and every line that cannot be
// used refused with the reason (unknown options, missing or bad values).

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace command_line_test {
namespace {

// One parse case: the arguments that follow the program name, and the expected outcome; the
// expected values are checked only when error is null.
struct Case {
    const char* label;
    std::vector<const char*> args;
    // Error cases set board_dir to "" and time_scale to 0 as fillers, because the test returns
    // before comparing them.
    std::string board_dir;
    double time_scale;
    const char* error;  // a part of the reason; null when the line is usable
    // These two fields have defaults, so most cases leave them out; the network_options case gives
    // them by position after the null error.
    int port_offset = 0;
    bool allow_network = false;
};

class CommandLineCases : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineCases, Parse) {
    const Case& c = GetParam();
    // The arguments go after a program name, the way a real argv arrives.
    std::vector<const char*> argv{"dmsc"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    // No case asks for help, so help stays false whether or not the line is refused.
    EXPECT_FALSE(line.help);
    if (c.error != nullptr) {
        // The expected text only has to occur somewhere in the reason; on a failure the whole
        // reason is printed.
        EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
        return;
    }
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.board_dir, c.board_dir);
    // EXPECT_DOUBLE_EQ allows a few ULPs of difference, so the parsed value 0.01 matches the
    // literal 0.01 even if it was rounded differently.
    EXPECT_DOUBLE_EQ(line.time_scale, c.time_scale);
    EXPECT_EQ(line.port_offset, c.port_offset);
    EXPECT_EQ(line.allow_network, c.allow_network);
}

// Each case's label becomes its test name, so labels must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    App, CommandLineCases,
    ::testing::Values(
        Case{"defaults", {}, "var/board", 1.0, nullptr},
        Case{"separate_values",
             {"--board-dir", "/tmp/b", "--time-scale", "10"},
             "/tmp/b",
             10.0,
             nullptr},
        Case{"joined_values", {"--board-dir=x", "--time-scale=0.5"}, "x", 0.5, nullptr},
        Case{"network_options",
             {"--port-offset", "10000", "--allow-network"},
             "var/board",
             1.0,
             nullptr,
             10000,
             true},
        Case{"unknown_option", {"--board-dir", "d", "--future", "5"}, "", 0, "option --future"},
        Case{"unknown_joined", {"--future=1"}, "", 0, "unknown option --future=1"},
        Case{"unknown_short", {"-x"}, "", 0, "unknown option -x"},
        Case{"stray_argument", {"board"}, "", 0, "unexpected argument board"},
        Case{"flag_with_value", {"--allow-network=yes"}, "", 0, "unknown option"},
        Case{"port_offset_out_of_range", {"--port-offset=60001"}, "", 0, "0 to 60000"},
        Case{"frame_ring_out_of_range", {"--frame-ring", "1001"}, "", 0, "0 to 1000"},
        Case{"uart_end", {"--uart0", "tcp:0"}, "", 0, "pty, none or tcp:PORT, not 'tcp:0'"},
        Case{"missing_value", {"--board-dir"}, "", 0, "needs a value"},
        Case{"empty_dir", {"--board-dir="}, "", 0, "needs a directory"},
        Case{"scale_not_a_number",
             {"--time-scale", "fast"},
             "",
             0,
             "a positive number from 0.01 to "},
        Case{"scale_zero", {"--time-scale", "0"}, "", 0, "--time-scale"},
        Case{"scale_negative", {"--time-scale=-2"}, "", 0, "--time-scale"},
        Case{"scale_trailing_text", {"--time-scale", "2x"}, "", 0, "--time-scale"},
        Case{"scale_infinite", {"--time-scale", "inf"}, "", 0, "--time-scale"},
        Case{"scale_tiny", {"--time-scale", "1e-300"}, "", 0, "--time-scale"},
        Case{"scale_huge", {"--time-scale=1000.5"}, "", 0, "--time-scale"},
        Case{"scale_lowest", {"--time-scale", "0.01"}, "var/board", 0.01, nullptr},
        Case{"scale_highest", {"--time-scale", "1000"}, "var/board", 1000.0, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CommandLineHelp, AsksForTheOptionsWhateverElseTheLineHolds) {
    // The third line shows that help wins over everything else on the line: a valid option before
    // it and an unknown one after it.
    for (const std::vector<const char*>& args :
         {std::vector<const char*>{"dmsc", "--help"},
          {"dmsc", "-h"},
          {"dmsc", "--port-offset", "5", "--help", "--future"}}) {
        const CommandLine line = ParseCommandLine(static_cast<int>(args.size()), args.data());
        EXPECT_TRUE(line.help);
        // The error stays empty even though the third line's --future would otherwise be refused.
        EXPECT_EQ(line.error, "");
    }
    // Every option is listed, the time scale with its range.
    const std::string help = CommandLineHelp();
    for (const char* option : {"--board-dir", "--port-offset", "--allow-network", "--time-scale",
                               "--frame-ring", "--uart0", "--uart1", "--uart-unpaced", "--help"}) {
        // Each option must have two leading spaces and a trailing space, so "--uart0" is not found
        // inside a longer option name.
        EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option;
    }
    // Only the lower bound of the range is checked; the upper bound is left open, as in the
    // scale_not_a_number case.
    EXPECT_NE(help.find("F from 0.01 to "), std::string::npos) << help;
}

}  // namespace
}  // namespace command_line_test
