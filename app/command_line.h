#pragma once
// Command line of the controller executable.

#include <string>

struct CommandLine {
    std::string board_dir = "var/board";
    double time_scale = 1.0;
    int port_offset = 0;         // added to every protocol port
    bool allow_network = false;  // send to non-loopback destinations
    unsigned frame_ring = 0;     // sign frames kept as frames/NNNN.png besides latest.png
    // Far ends of the UARTs: pty, tcp:PORT or none; for UART 1 also panel (the simulated panel).
    std::string uart[2] = {"pty", "panel"};
    bool uart_unpaced = false;  // UART characters move at once, not at their baud
    bool help = false;          // --help: print the options, start nothing
    std::string error;          // set when the line cannot be used
};

// Accepts --board-dir DIR, --time-scale F, --port-offset N, --frame-ring N, --uart0 END,
// --uart1 END (also as --name=value), --allow-network, --uart-unpaced and --help (-h). Anything
// else, a missing value or a value out of range sets `error`.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The options and what they do, as --help prints them.
std::string CommandLineHelp();
