// panelsim: the simulated front panel in a terminal. It attaches to a panel's control socket
// (dmsc's BOARD/panel.sock), or runs a panel model of its own on the controller's UART 1 far end
// (a pseudo-terminal or TCP port) or on the remote-panel stream. The picture is drawn in braille
// with a line for the lights and the status icons; keys go to the panel:
//
//   keypad mode:   0-9 the keypad key carrying the digit, Enter, Esc, arrows; Tab: keyboard
//                  mode; ':' a command
//   keyboard mode: everything typed goes to the PS/2 keyboard (F1-F12, arrows, Enter, Esc,
//                  Backspace too); Tab: keypad mode
//   commands:      local, remote, toggle, port on|off, reset, restart, snap [PATH], text (the
//                  text grid on or off), layout us|fr, quit; anything else goes to the control
//                  socket as it is (see panel_commands.h)

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "braille_view.h"
#include "panel_link_pump.h"
#include "platform/sim/control_socket_client.h"
#include "platform/sim/panel_keyboard.h"
#include "platform/sim/panel_station.h"
#include "terminal.h"

namespace {

// The screen polls the control socket for picture, state and icons at this interval.
constexpr auto kRefresh = std::chrono::milliseconds(100);

const char kUsage[] =
    "usage: panelsim [--socket PATH | --board DIR]        attach to a panel's control socket\n"
    "       panelsim (--pty PATH | --tcp HOST:PORT) [--serve PATH] [--png DIR]\n"
    "                                                     run a panel on UART 1's far end\n"
    "       panelsim --remote HOST:PORT [--serve PATH]    follow the remote-panel stream\n"
    "options: --layout us|fr  --revision A,B  --text  --help\n";

// Each string holds its flag's value, or stays empty when the flag is absent; --board fills socket
// with /panel.sock appended.
struct Options {
    std::string socket;
    std::string pty;
    std::string tcp;
    std::string remote;
    std::string serve;
    std::string png;
    std::string layout;
    std::string revision;
    bool text = false;
};

// Splits at the last colon, so the host keeps any colons of its own: "::1:4000" gives host "::1"
// and port 4000. An empty host, text after the number, an empty port and ports outside 1-65535 are
// rejected.
bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    char* end = nullptr;
    const long value = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || value < 1 || value > 65535) {
        return false;
    }
    *host = text.substr(0, colon);
    *port = uint16_t(value);
    return true;
}

// Returns false with an empty error for --help, so main prints the usage to stdout and exits 0. An
// unknown flag or a missing value gives a message instead. A repeated flag keeps its last value.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            *error = "";
            return false;
        }
        if (arg == "--text") {
            options->text = true;
            continue;
        }
        // --socket and --board fill the same field, so whichever comes last wins.
        std::string* value = arg == "--socket"     ? &options->socket
                             : arg == "--board"    ? &options->socket
                             : arg == "--pty"      ? &options->pty
                             : arg == "--tcp"      ? &options->tcp
                             : arg == "--remote"   ? &options->remote
                             : arg == "--serve"    ? &options->serve
                             : arg == "--png"      ? &options->png
                             : arg == "--layout"   ? &options->layout
                             : arg == "--revision" ? &options->revision
                                                   : nullptr;
        if (value == nullptr || i + 1 >= argc) {
            *error = value == nullptr ? "unknown option " + arg : arg + " needs a value";
            return false;
        }
        *value = argv[++i];
        if (arg == "--board") {
            *value += "/panel.sock";
        }
    }
    // The four ends exclude each other; when none is given, the default socket path is used.
    const int ends = !options->socket.empty() + !options->pty.empty() + !options->tcp.empty() +
                     !options->remote.empty();
    if (ends > 1) {
        *error = "one of --socket/--board, --pty, --tcp, --remote";
        return false;
    }
    if (ends == 0) {
        options->socket = "var/board/panel.sock";
    }
    return true;
}

// Keeps only words containing '=', split at the first one: "led=on level=3 idle" gives led=on and
// level=3. A repeated key keeps its last value.
std::map<std::string, std::string> Fields(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        const size_t eq = word.find('=');
        if (eq != std::string::npos) {
            fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    return fields;
}

// What the terminal shows.
class Screen {
public:
    // pump is null when attached to an external socket; then no link status is shown.
    Screen(sim::ControlSocketClient& client, Terminal& terminal, PanelLinkPump* pump, bool text)
        : client_(client), terminal_(terminal), pump_(pump), showText_(text) {}

    // Asks for picture, state, icons and, while the grid is on, screen, then redraws. A picture
    // answer that fails or does not have exactly one line puts the error text on the message line.
    // A picture that does not decode leaves the last good one on screen.
    void Refresh() {
        std::vector<std::string> data;
        std::string error;
        if (client_.Ask("picture", &data, &error) && data.size() == 1) {
            // The picture line begins with the generation and a space; only the hex after the
            // space is decoded.
            const size_t space = data[0].find(' ');
            std::vector<uint8_t> packed;
            if (space != std::string::npos && ParsePictureHex(data[0].substr(space + 1), &packed)) {
                picture_ = BrailleRows(packed);
            }
        } else {
            message_ = error;
        }
        if (client_.Ask("state", &data, &error) && data.size() == 1) {
            state_ = Fields(data[0]);
        }
        if (client_.Ask("icons", &data, &error) && data.size() == 1) {
            icons_ = data[0];
        }
        // Cleared on every refresh, so a failed screen request or a grid turned off leaves no
        // stale text.
        text_.clear();
        if (showText_ && client_.Ask("screen", &data, &error)) {
            text_ = data;
        }
        Draw();
    }

    void Draw() {
        std::vector<std::string> lines;
        std::string edge;
        // One border cell for each braille column, so the frame fits the 120-character rows
        // exactly.
        for (int i = 0; i < kBrailleColumns; ++i) {
            edge += "─";
        }
        lines.push_back("┌" + edge + "┐");
        for (const std::string& row : picture_) {
            lines.push_back("│" + row + "│");
        }
        lines.push_back("└" + edge + "┘");
        const auto field = [&](const char* name) {
            const auto it = state_.find(name);
            return it == state_.end() ? std::string("?") : it->second;
        };
        // The level is shown only while the backlight is on; a field missing from the state answer
        // shows as "?".
        lines.push_back(" backlight " + field("backlight") +
                        (field("backlight") == "on" ? " (" + field("level") + ")" : "") +
                        "  local LED " + field("led") + "  busy " + field("busy") + "  port " +
                        field("port") + "  switch " + field("switch") + "  layout " +
                        field("layout"));
        lines.push_back(" icons " + icons_);
        std::string mode = keyboard_ ? " keyboard mode (Tab: keypad)"
                                     : " keypad mode (Tab: keyboard, ':' command)";
        if (pump_ != nullptr) {
            mode += "  link " + pump_->Status();
        }
        lines.push_back(mode);
        // While a command is being typed, this line echoes it after ':'; otherwise it shows the
        // last reply or error.
        lines.push_back(commanding_ ? ":" + command_ : " " + message_);
        if (showText_) {
            // The grid frame is drawn 40 wide; rows from the screen answer are printed as they
            // come.
            lines.push_back(" +" + std::string(40, '-') + "+");
            for (const std::string& row : text_) {
                lines.push_back(" |" + row + "|");
            }
            lines.push_back(" +" + std::string(40, '-') + "+");
        }
        terminal_.Draw(lines);
    }

    // False to quit.
    bool Key(const TerminalKey& key) {
        // ctrl-c quits in every mode, even halfway through a command.
        if (key.name == "ctrl-c") {
            return false;
        }
        if (commanding_) {
            return CommandKey(key);
        }
        if (key.name == "Tab") {
            keyboard_ = !keyboard_;
        } else if (keyboard_) {
            if (key.name == "char") {
                // Keyboard mode forwards printable text with "type" and every other named key with
                // "key", unfiltered.
                Send("type " + key.text);
            } else {
                Send("key " + key.name);
            }
        } else if (key.name == "char" && key.text == ":") {
            commanding_ = true;
            command_.clear();
        } else if (key.name == "char" && key.text.size() == 1 && key.text[0] >= '0' &&
                   key.text[0] <= '9') {
            Send("press " + key.text);
        } else if (key.name == "Enter" || key.name == "Esc" || key.name == "Up" ||
                   key.name == "Down" || key.name == "Left" || key.name == "Right") {
            // Key names are lowercased for the socket, so Enter is sent as "press enter".
            std::string label = key.name;
            for (char& c : label) {
                c = char(std::tolower(static_cast<unsigned char>(c)));
            }
            Send("press " + label);
        } else {
            message_ = "keypad: 0-9, Enter, Esc, arrows (Tab: keyboard)";
        }
        Draw();
        return true;
    }

private:
    // Edits the command line: Enter runs it, Esc drops it, and other named keys change nothing. It
    // returns false only when the command run is quit.
    bool CommandKey(const TerminalKey& key) {
        if (key.name == "Esc") {
            commanding_ = false;
        } else if (key.name == "Backspace") {
            if (!command_.empty()) {
                command_.pop_back();
            }
        } else if (key.name == "char") {
            command_ += key.text;
        } else if (key.name == "Enter") {
            commanding_ = false;
            if (!Run(command_)) {
                return false;
            }
        }
        Draw();
        return true;
    }

    // The first word picks the action. quit or q ends the program. text toggles the grid and
    // refreshes at once. local, remote and toggle become switch commands. An empty line clears the
    // message. Anything else goes to the socket whole, arguments included.
    bool Run(const std::string& command) {
        std::istringstream in(command);
        std::string verb;
        in >> verb;
        if (verb == "quit" || verb == "q") {
            return false;
        }
        if (verb == "text") {
            showText_ = !showText_;
            Refresh();
            return true;
        }
        if (verb == "local" || verb == "remote" || verb == "toggle") {
            Send("switch " + verb);
        } else if (verb.empty()) {
            message_.clear();
        } else {
            Send(command);
        }
        return true;
    }

    // The message line gets the command followed by its first reply line, by "ok" when the reply
    // is empty, or by the error.
    void Send(const std::string& command) {
        std::vector<std::string> data;
        std::string error;
        if (client_.Ask(command, &data, &error)) {
            message_ = data.empty() ? command + ": ok" : command + ": " + data[0];
        } else {
            message_ = command + ": " + error;
        }
    }

    sim::ControlSocketClient& client_;
    Terminal& terminal_;
    PanelLinkPump* pump_;
    bool showText_;
    bool keyboard_ = false;
    bool commanding_ = false;
    std::string command_;
    std::string message_;
    // Blank until the first good picture: BrailleRows of an empty bitmap gives 16 rows of empty
    // cells.
    std::vector<std::string> picture_ = BrailleRows({});
    std::map<std::string, std::string> state_;
    std::string icons_;
    std::vector<std::string> text_;
};

}  // namespace

// Either attaches to an existing control socket, or starts its own station and link pump and
// attaches to the station's socket. It then runs the key and refresh loop and tears everything
// down in order.
int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        if (!error.empty()) {
            std::fprintf(stderr, "panelsim: %s\n", error.c_str());
        }
        std::fputs(kUsage, error.empty() ? stdout : stderr);
        return error.empty() ? 0 : 2;
    }
    // Writes to a closed socket or stream then fail with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    // A panel of its own on a stream, served on a control socket like dmsc's.
    std::unique_ptr<sim::PanelStation> station;
    std::unique_ptr<PanelLinkPump> pump;
    std::string scratch;
    // No socket means one of --pty, --tcp or --remote was given, so a panel model runs here.
    if (options.socket.empty()) {
        std::string host;
        uint16_t port = 0;
        // --pty needs no address; otherwise the address comes from --tcp, or from --remote when
        // --tcp is empty.
        const std::string& address = !options.tcp.empty() ? options.tcp : options.remote;
        if (options.pty.empty() && !SplitHostPort(address, &host, &port)) {
            std::fprintf(stderr, "panelsim: HOST:PORT expected, not '%s'\n", address.c_str());
            return 2;
        }
        if (options.serve.empty()) {
            // Without --serve, the control socket goes in a fresh temporary directory that is
            // removed at exit.
            char pattern[] = "/tmp/panelsim-XXXXXX";
            if (::mkdtemp(pattern) == nullptr) {
                std::perror("panelsim: mkdtemp");
                return 1;
            }
            scratch = pattern;
            options.serve = scratch + "/panel.sock";
        }
        station = std::make_unique<sim::PanelStation>();
        std::string log;
        if (!station->Start(options.serve, options.png, &log, &error)) {
            std::fprintf(stderr, "panelsim: %s\n", error.c_str());
            return 1;
        }
        sim::PanelModel& model = station->Model();
        // Turned off only when following the remote-panel stream with --remote.
        model.SetAnswersProbes(options.remote.empty());
        sim::PanelLayout layout;
        // Here an unparsable layout or revision is skipped without a message.
        if (!options.layout.empty() && sim::ParsePanelLayout(options.layout, &layout)) {
            model.SetLayout(layout);
        }
        unsigned first = 0;
        unsigned second = 0;
        if (!options.revision.empty() &&
            std::sscanf(options.revision.c_str(), "%u,%u", &first, &second) == 2) {
            model.SetRevisions(uint8_t(first), uint8_t(second));
        }
        pump = std::make_unique<PanelLinkPump>(model);
        if (!options.pty.empty()) {
            pump->StartPty(options.pty);
        } else {
            pump->StartTcp(host, port);
        }
        // From here on, the tool talks to its own station through the same socket client it would
        // use for an external panel.
        options.socket = options.serve;
    }

    sim::ControlSocketClient client;
    if (!client.Connect(options.socket)) {
        std::fprintf(stderr, "panelsim: cannot connect to %s\n", options.socket.c_str());
        return 1;
    }
    // For an external panel, layout and revision are set over the socket, with "A,B" sent as
    // "revision A B"; the replies are not checked.
    if (station == nullptr) {
        std::vector<std::string> data;
        if (!options.layout.empty()) {
            client.Ask("layout " + options.layout, &data, &error);
        }
        if (!options.revision.empty()) {
            std::string revision = options.revision;
            std::replace(revision.begin(), revision.end(), ',', ' ');
            client.Ask("revision " + revision, &data, &error);
        }
    }
    int status = 0;
    {
        // Scoped so that the terminal and screen are destroyed before the station and pump are
        // stopped.
        Terminal terminal;
        Screen screen(client, terminal, pump.get(), options.text);
        screen.Refresh();
        // Keys are read with a timeout that ends at the next refresh time, so a refresh happens
        // about every 100 ms whether or not keys arrive.
        auto next = std::chrono::steady_clock::now() + kRefresh;
        bool inputEnded = false;
        for (bool running = true; running;) {
            const auto now = std::chrono::steady_clock::now();
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                next > now ? next - now : std::chrono::steady_clock::duration(0));
            std::vector<TerminalKey> keys;
            if (inputEnded) {
                // Input has ended (a pipe): the panel is still shown until killed.
                std::this_thread::sleep_for(wait);
            } else {
                // ReadKeys returning false marks the end of input; from then on the loop only
                // sleeps and refreshes.
                inputEnded = !terminal.ReadKeys(wait, &keys);
            }
            for (const TerminalKey& key : keys) {
                // Once a key asks to quit, the rest of the batch is not handled.
                running = running && screen.Key(key);
            }
            if (running && std::chrono::steady_clock::now() >= next) {
                screen.Refresh();
                // A lost control socket ends the program with status 1.
                if (!client.Connected()) {
                    status = 1;
                    break;
                }
                // Measured from after the refresh, so a slow refresh pushes the next one back
                // instead of bunching them up.
                next = std::chrono::steady_clock::now() + kRefresh;
            }
        }
    }
    // The control socket's threads end first: nothing calls the pump's listener after it.
    if (station) {
        station->Stop();
    }
    // The pump goes before the station, whose model it refers to; its destructor stops its thread.
    pump.reset();
    station.reset();
    if (!scratch.empty()) {
        // Removes only the temporary directory made above; a --serve path is left in place.
        std::filesystem::remove_all(scratch);
    }
    return status;
}
