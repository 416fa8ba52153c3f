// The far ends of the UARTs on the command line: the simulated panel is UART 1's default and
// UART 1's alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace uart_option_test {
namespace {

TEST(UartOption, ThePanelIsUart1sDefaultAndOnlyUart1s) {
    const struct {
        std::vector<const char*> args;
        std::string uart0, uart1, error;
    } cases[] = {
        {{}, "pty", "panel", ""},
        {{"--uart1", "pty"}, "pty", "pty", ""},
        {{"--uart1=tcp:4001", "--uart0", "none"}, "none", "tcp:4001", ""},
        {{"--uart1", "none"}, "pty", "none", ""},
        {{"--uart0", "panel"}, "", "", "--uart0 needs pty, none or tcp:PORT, not 'panel'"},
        {{"--uart1", "lcd"}, "", "", "--uart1 needs panel, pty, none or tcp:PORT, not 'lcd'"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"dmsc"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandLine line = ParseCommandLine(int(argv.size()), argv.data());
        EXPECT_EQ(line.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(line.uart[0], c.uart0);
            EXPECT_EQ(line.uart[1], c.uart1);
        }
    }
}

}  // namespace
}  // namespace uart_option_test
