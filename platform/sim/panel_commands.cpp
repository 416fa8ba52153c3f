/*
 * Parses one control-socket line into a verb and arguments, checks them, and drives the panel
 * model or reads its screen and state to build the reply. Verbs are tried in turn; a verb whose
 * arguments do not fit its branch falls through to the end, where the matching help entry comes
 * back as a usage error, and anything else is reported as unknown. Replies are built from the
 * shared Data and Error helpers, so every line ends in a newline.
 */
#include "platform/sim/panel_commands.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/sim/cp1252_text.h"
#include "platform/sim/panel_icons.h"
#include "platform/sim/panel_png_writer.h"

namespace sim {
namespace {

constexpr unsigned kDefaultWaitMs = 10000;
constexpr size_t kDefaultTrace = 50;

// Also serves as the usage table: the first word of each entry is matched against a verb that fell
// through.
const char* const kHelp[] = {
    "press LABEL...  (0-9 esc enter left right up down #N)",
    "type TEXT",
    "key NAME...  (F2 ctrl+F2 Enter Esc Up Backspace ...)",
    "switch local|remote|toggle",
    "port on|off",
    "reset",
    "restart",
    "revision A B",
    "layout us|fr",
    "screen",
    "row N",
    "pixel X Y",
    "icons",
    "state",
    "picture",
    "wait [-t MS] TEXT",
    "snap [PATH]",
    "trace [N|clear]",
};

// Keypad key of a label; -1 for none.
int KeypadKey(const std::string& label) {
    // The key that carries each digit 0..9.
    static const int kDigitKeys[10] = {4, 3, 7, 11, 2, 6, 10, 1, 5, 9};
    if (label.size() == 1 && label[0] >= '0' && label[0] <= '9') {
        return kDigitKeys[label[0] - '0'];
    }
    // A '#N' label needs a whole number 0..15 with nothing after it: '#12' gives 12, while '#12a'
    // and '#16' give -1; a lone '#' is one character and falls through to the names, which it does
    // not match.
    if (label.size() > 1 && label[0] == '#') {
        char* end = nullptr;
        const long n = std::strtol(label.c_str() + 1, &end, 10);
        return *end == '\0' && n >= 0 && n <= 15 ? int(n) : -1;
    }
    static const struct {
        const char* name;
        int key;
    } kNames[] = {{"esc", 0}, {"enter", 8}, {"right", 12}, {"left", 13}, {"down", 14}, {"up", 15}};
    // Names are compared exactly, so 'Esc' is not a keypad key, only 'esc'.
    for (const auto& named : kNames) {
        if (label == named.name) {
            return named.key;
        }
    }
    return -1;
}

bool ParseNumber(const std::string& text, long low, long high, long* value) {
    // An empty string is rejected here because strtol would parse it as 0 with end already at the
    // terminator.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // Trailing text such as '12x' fails, as does any value outside low..high.
    if (*end != '\0' || n < low || n > high) {
        return false;
    }
    *value = n;
    return true;
}

// Splits on any run of whitespace, so repeated spaces give no empty words.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

std::string Error(const std::string& why) {
    return "error: " + why + "\n";
}

std::string Data(const std::string& line) {
    return "=" + line + "\n";
}

const char* OnOff(bool on) {
    return on ? "on" : "off";
}

}  // namespace

PanelCommands::PanelCommands(PanelModel& model, std::string snapDir)
    : model_(model), snapDir_(std::move(snapDir)) {}

std::string PanelCommands::Execute(const std::string& raw, const std::atomic<bool>* stop) {
    std::string line = raw;
    // Strips any trailing CR and LF so both line endings parse alike.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) {
        return Error("empty command (try help)");
    }
    // The verb ends at the first space after it; rest is everything after that one space, kept
    // verbatim for type, wait and snap, while args is rest split into words.
    const size_t space = line.find(' ', start);
    const std::string verb = line.substr(start, space == std::string::npos ? space : space - start);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    const std::vector<std::string> args = Words(rest);

    if (verb == "help") {
        std::string reply;
        for (const char* text : kHelp) {
            reply += Data(text);
        }
        return reply + "ok\n";
    }
    if (verb == "press") {
        std::vector<int> keys;
        // All labels are checked before any key is pressed, so 'press 1 x' presses nothing.
        for (const std::string& label : args) {
            const int key = KeypadKey(label);
            if (key < 0) {
                return Error("no keypad key '" + label + "'");
            }
            keys.push_back(key);
        }
        if (keys.empty()) {
            return Error("press what?");
        }
        for (int key : keys) {
            model_.PressKeypad(key);
        }
        return "ok\n";
    }
    if (verb == "type") {
        std::string text;
        std::string bad;
        if (!Utf8ToCp1252(rest, &text, &bad)) {
            return Error("cannot type '" + bad + "'");
        }
        std::string why;
        return model_.TypeText(text, &why) ? "ok\n" : Error(why);
    }
    if (verb == "key") {
        if (args.empty()) {
            return Error("key what?");
        }
        // Each name is encoded only to check it; the codes are discarded and the model presses by
        // name.
        for (const std::string& name : args) {
            std::vector<uint8_t> codes;
            if (!EncodePanelKey(name, &codes)) {
                return Error("no key '" + name + "'");
            }
        }
        for (const std::string& name : args) {
            model_.PressKeyboardKey(name);
        }
        return "ok\n";
    }
    // Here and for port, reset, restart, screen, icons, state and picture, unfitting arguments
    // skip the branch and reach the usage reply at the end: 'reset now' answers 'error: usage:
    // reset'.
    if (verb == "switch" && args.size() == 1) {
        if (args[0] == "local" || args[0] == "remote") {
            model_.SetSwitch(args[0] == "local" ? PanelModel::Switch::kLocal
                                                : PanelModel::Switch::kRemote);
            return "ok\n";
        }
        if (args[0] == "toggle") {
            model_.ToggleSwitch();
            return "ok\n";
        }
        return Error("switch local, remote or toggle");
    }
    if (verb == "port" && args.size() == 1 && (args[0] == "on" || args[0] == "off")) {
        model_.SetLocalPort(args[0] == "on");
        return "ok\n";
    }
    if (verb == "reset" && args.empty()) {
        model_.Reset();
        return "ok\n";
    }
    if (verb == "restart" && args.empty()) {
        model_.RequestRestart();
        return "ok\n";
    }
    if (verb == "revision") {
        long first = 0;
        long second = 0;
        if (args.size() != 2 || !ParseNumber(args[0], 0, 15, &first) ||
            !ParseNumber(args[1], 0, 15, &second)) {
            return Error("revision needs two numbers 0..15");
        }
        model_.SetRevisions(uint8_t(first), uint8_t(second));
        return "ok\n";
    }
    if (verb == "layout") {
        PanelLayout layout;
        if (args.size() != 1 || !ParsePanelLayout(args[0], &layout)) {
            return Error("layout us or fr");
        }
        model_.SetLayout(layout);
        return "ok\n";
    }
    if (verb == "screen" && args.empty()) {
        std::string reply;
        const PanelScreen screen = model_.Screen();
        for (int row = 1; row <= PanelScreen::kRows; ++row) {
            reply += Data(screen.RowText(row));
        }
        return reply + "ok\n";
    }
    if (verb == "row") {
        long row = 0;
        if (args.size() != 1 || !ParseNumber(args[0], 1, PanelScreen::kRows, &row)) {
            return Error("row 1..8");
        }
        return Data(model_.Row(int(row))) + "ok\n";
    }
    if (verb == "pixel") {
        long x = 0;
        long y = 0;
        if (args.size() != 2 || !ParseNumber(args[0], 0, PanelScreen::kWidth - 1, &x) ||
            !ParseNumber(args[1], 0, PanelScreen::kHeight - 1, &y)) {
            return Error("pixel X Y (0..239, 0..63)");
        }
        return Data(model_.Screen().Pixel(int(x), int(y)) ? "1" : "0") + "ok\n";
    }
    if (verb == "icons" && args.empty()) {
        std::string text;
        for (int icon = 1; icon <= kPanelIcons; ++icon) {
            if (icon > 1) {
                text += ' ';
            }
            text += char('0' + icon);
            text += ':';
            text += model_.Icon(icon);
        }
        return Data(text) + "ok\n";
    }
    if (verb == "state" && args.empty()) {
        const PanelModel::State s = model_.GetState();
        char text[320];
        // snprintf truncates rather than overruns if the line ever grows past the buffer.
        std::snprintf(
            text, sizeof text,
            "backlight=%s level=%u led=%s busy=%s port=%s switch=%s revisions=%u,%u "
            "contrast=%u layout=%s probes=%s polls=%llu activity=%llu generation=%llu "
            "dropped=%llu",
            OnOff(s.backlight), unsigned(s.backlightLevel), OnOff(s.localLed), OnOff(s.busy),
            OnOff(s.localPort), s.position == PanelModel::Switch::kLocal ? "local" : "remote",
            unsigned(s.firstRevision), unsigned(s.secondRevision), unsigned(s.contrast),
            PanelLayoutName(s.layout), OnOff(s.answersProbes),
            static_cast<unsigned long long>(s.polls), static_cast<unsigned long long>(s.activity),
            static_cast<unsigned long long>(s.generation),
            static_cast<unsigned long long>(s.outputDropped));
        return Data(text) + "ok\n";
    }
    if (verb == "picture" && args.empty()) {
        // The reply is the generation, a space, then each packed byte as two uppercase hex digits,
        // so 0xA5 becomes 'A5'.
        const uint64_t generation = model_.GetState().generation;
        const std::vector<uint8_t> packed = model_.Screen().Packed();
        std::string text = std::to_string(generation) + " ";
        static const char kHex[] = "0123456789ABCDEF";
        for (uint8_t b : packed) {
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
        return Data(text) + "ok\n";
    }
    if (verb == "wait") {
        std::string text = rest;
        long ms = kDefaultWaitMs;
        // '-t' counts as an option only with a word after it; the text is then whatever follows
        // the number in rest: 'wait -t 500 Main menu' waits 500 ms for 'Main menu'.
        if (args.size() >= 2 && args[0] == "-t") {
            if (!ParseNumber(args[1], 0, 3600000, &ms)) {
                return Error("wait -t needs milliseconds");
            }
            // at points just past the millisecond token; when nothing follows it the text is empty
            // and the wait is refused.
            const size_t at = rest.find(args[1]) + args[1].size();
            text = at < rest.size() ? rest.substr(at + 1) : "";
        }
        if (text.empty()) {
            return Error("wait for what?");
        }
        return model_.WaitForText(text, std::chrono::milliseconds(ms), stop)
                   ? "ok\n"
                   : Error("timeout waiting for '" + text + "'");
    }
    if (verb == "snap") {
        // A given PATH is the whole rest of the line, so it may contain spaces.
        const std::string path = args.empty() ? snapDir_ + "/snap.png" : rest;
        const PanelModel::State state = model_.GetState();
        if (!WriteFileWhole(path, EncodePanelPng(model_.Screen().Packed(), state.backlight))) {
            return Error("cannot write " + path);
        }
        return Data(path) + "ok\n";
    }
    if (verb == "trace") {
        if (args.size() == 1 && args[0] == "clear") {
            model_.ClearTrace();
            return "ok\n";
        }
        long n = long(kDefaultTrace);
        // N must be 1..100000; 'trace' alone lists the last 50, and more than one argument is an
        // error.
        if (args.size() > 1 || (args.size() == 1 && !ParseNumber(args[0], 1, 100000, &n))) {
            return Error("trace [N|clear]");
        }
        std::string reply;
        for (const PanelTraceLine& traced : model_.Trace(size_t(n))) {
            reply += Data(std::to_string(traced.number) + " " + traced.text);
        }
        return reply + "ok\n";
    }
    // A prefix match is not enough: the entry must end or have a space right after the verb, so
    // 'row' matches 'row N' but a longer verb such as 'rows' does not.
    for (const char* usage : kHelp) {
        const std::string text = usage;
        if (text.compare(0, verb.size(), verb) == 0 &&
            (text.size() == verb.size() || text[verb.size()] == ' ')) {
            return Error("usage: " + text);
        }
    }
    // Shows at most 40 characters of the unknown verb, with control characters replaced by '?'.
    std::string shown = verb.substr(0, 40);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return Error("unknown command '" + shown + "' (try help)");
}

}  // namespace sim
