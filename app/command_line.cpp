/*
 * Turns the controller's argv into a CommandLine and builds the help text from the same limits, so
 * the two always state the same ranges. ParseCommandLine walks the arguments left to right and
 * splits "--name=value" forms. It handles the flag options itself and hands value options to
 * TakeValue, which picks a parser by name. Parsing stops at --help or at the first refused
 * argument, so `error` holds one message. A repeated option simply overwrites the earlier value.
 */
#include "app/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/sim/serial_ports.h"

namespace {

// The range in which the real-time kernel keeps up with the board; outside it a run ends in
// restarts and worse.
constexpr double kMinTimeScale = 0.01;
constexpr double kMaxTimeScale = 1000;
// Limits shared by the parsers, their error messages and CommandLineHelp.
constexpr int kMaxPortOffset = 60000;
constexpr int kMaxFrameRing = 1000;

// "%g" prints each limit in its shortest form, e.g. 0.01 as "0.01" and 1000 as "1000", so the
// messages quote the constants as written.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool ParseScale(const std::string& text, double* scale) {
    char* end = nullptr;
    // On failure *scale is left alone, so time_scale keeps its default of 1. Trailing text is
    // refused by the *end check, e.g. "2x" stops at 'x'. isfinite is needed because "nan" parses
    // to NaN, which fails both range comparisons and would otherwise pass.
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(value) ||
        value < kMinTimeScale || value > kMaxTimeScale) {
        return false;
    }
    *scale = value;
    return true;
}

bool ParseOffset(const std::string& text, int* offset) {
    char* end = nullptr;
    // The empty check matters here: strtol on "" returns 0 with end at the terminator, so
    // "--port-offset=" would otherwise give 0. A value beyond long range comes back clamped and is
    // then refused by the range test.
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end == nullptr || *end != '\0' || value < 0 || value > kMaxPortOffset) {
        return false;
    }
    *offset = int(value);
    return true;
}

bool ParseRing(const std::string& text, unsigned* ring) {
    int value = 0;
    // Reuses the 0..60000 parse and then narrows it, e.g. "1500" passes ParseOffset but fails the
    // ring limit of 1000.
    if (!ParseOffset(text, &value) || value > kMaxFrameRing) {
        return false;
    }
    *ring = unsigned(value);
    return true;
}

// Sets the option's value; false with `error` set when the value is refused.
bool TakeValue(const std::string& name, const std::string& value, CommandLine* line) {
    // Built once and appended to every refusal, e.g. ", not 'abc'".
    const std::string quoted = ", not '" + value + "'";
    if (name == "--board-dir") {
        line->board_dir = value;
        // An empty directory is still stored, but the error makes ParseCommandLine return at once.
        line->error = value.empty() ? "--board-dir needs a directory" : "";
    } else if (name == "--time-scale") {
        if (!ParseScale(value, &line->time_scale)) {
            line->error = "--time-scale needs a positive number from " + Number(kMinTimeScale) +
                          " to " + Number(kMaxTimeScale) + quoted;
        }
    } else if (name == "--port-offset") {
        if (!ParseOffset(value, &line->port_offset)) {
            line->error =
                "--port-offset needs a number from 0 to " + std::to_string(kMaxPortOffset) + quoted;
        }
    } else if (name == "--frame-ring") {
        if (!ParseRing(value, &line->frame_ring)) {
            line->error =
                "--frame-ring needs a number from 0 to " + std::to_string(kMaxFrameRing) + quoted;
        }
    } else {
        // Only --uart0 or --uart1 can reach here, because TakesValue filters names first. "panel"
        // passes the spec parser but is refused for --uart0. The original text is stored, not the
        // parsed spec.
        sim::UartEndSpec spec;
        const bool panel = name == "--uart1";
        if (!sim::ParseUartEndSpec(value, &spec) ||
            (!panel && spec.kind == sim::UartEndSpec::Kind::kPanel)) {
            line->error =
                name + " needs " + (panel ? "panel, " : "") + "pty, none or tcp:PORT" + quoted;
        } else {
            line->uart[name == "--uart0" ? 0 : 1] = value;
        }
    }
    // Success means no message was set.
    return line->error.empty();
}

// Must list exactly TakeValue's names: a name added here but not there would fall into TakeValue's
// UART branch.
bool TakesValue(const std::string& name) {
    return name == "--board-dir" || name == "--time-scale" || name == "--port-offset" ||
           name == "--frame-ring" || name == "--uart0" || name == "--uart1";
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string name(arg);
        std::string value;
        bool has_value = false;
        // Only arguments starting with "--" are split, at their first '='. For example
        // "--uart0=tcp:5000" gives name "--uart0" and value "tcp:5000", while "-h=x" stays whole
        // and is reported as an unknown option.
        if (const auto eq = arg.find('=');
            arg.rfind("--", 0) == 0 && eq != std::string_view::npos) {
            name = std::string(arg.substr(0, eq));
            value = std::string(arg.substr(eq + 1));
            has_value = true;
        }
        // A flag given with a value, e.g. "--help=1", is not taken as the flag and falls through
        // to the unknown-option report. Help returns at once, so later arguments are never
        // checked.
        if ((name == "--help" || name == "-h") && !has_value) {
            line.help = true;
            return line;
        }
        if (name == "--allow-network" && !has_value) {
            line.allow_network = true;
            continue;
        }
        if (name == "--uart-unpaced" && !has_value) {
            line.uart_unpaced = true;
            continue;
        }
        if (!TakesValue(name)) {
            // No positional arguments are accepted: text without a leading '-' is reported as
            // unexpected.
            line.error = (arg.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") +
                         std::string(arg);
            return line;
        }
        if (!has_value) {
            if (i + 1 >= argc) {
                line.error = name + " needs a value";
                return line;
            }
            // The next argument is taken whatever it looks like, e.g. "--board-dir --help" sets
            // the directory to "--help".
            value = argv[++i];
        }
        if (!TakeValue(name, value, &line)) {
            return line;
        }
    }
    return line;
}

std::string CommandLineHelp() {
    return "usage: dmsc [OPTION]...\n"
           "Boots the sign controller on its board directory (created on first use); Ctrl-C\n"
           "(SIGINT) or SIGTERM stops it.\n"
           "\n"
           "  --board-dir DIR   board directory (default var/board)\n"
           "  --port-offset N   add N (0 to " +
           std::to_string(kMaxPortOffset) +
           ") to every protocol port (telnet 23 becomes 23+N), for\n"
           "                    users who cannot bind low ports\n"
           "  --allow-network   allow traffic to non-loopback addresses (refused and logged by "
           "default)\n"
           "  --time-scale F    run the clock F times faster than real time, F from " +
           Number(kMinTimeScale) + " to " + Number(kMaxTimeScale) +
           " (default 1;\n"
           "                    the watchdog then bites only once its 3 s have also passed on "
           "the host,\n"
           "                    so a loaded host does not reset the board)\n"
           "  --frame-ring N    also keep the last N sign pictures (0 to " +
           std::to_string(kMaxFrameRing) +
           ") as frames/0000.png ...\n"
           "  --uart0 END       far end of the serial control port (CCP): pty (default), "
           "tcp:PORT or none\n"
           "  --uart1 END       far end of the front-panel port: panel (default, the simulated "
           "panel),\n"
           "                    pty, tcp:PORT or none\n"
           "  --uart-unpaced    serial characters move at once instead of at the programmed "
           "baud\n"
           "  --help            print these options and exit\n";
}
