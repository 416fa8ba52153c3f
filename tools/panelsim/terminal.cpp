/*
 * Puts stdin into raw mode and stdout onto the alternate screen with a hidden cursor, and the
 * destructor undoes both. ReadKeys polls stdin, appends what arrives to buffer_ and passes it to
 * Decode. Decode turns escape sequences, control bytes and UTF-8 characters into keys, and leaves
 * incomplete input in the buffer. A held Esc or partial sequence is released once kEscapeWait
 * passes with no new input, so ReadKeys shortens its wait to that deadline.
 */
#include "terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

// Saved by the constructor; the destructor restores it only when raw_ is set.
termios g_saved;
constexpr auto kEscapeWait = std::chrono::milliseconds(40);

struct Sequence {
    const char* bytes;  // after the Esc
    const char* name;
};

// Searched in order and the first full match wins; it also tells Decode whether the buffered bytes
// could still grow into a match.
constexpr Sequence kSequences[] = {
    {"[A", "Up"},      {"[B", "Down"},  {"[C", "Right"}, {"[D", "Left"},  {"OA", "Up"},
    {"OB", "Down"},    {"OC", "Right"}, {"OD", "Left"},  {"OP", "F1"},    {"OQ", "F2"},
    {"OR", "F3"},      {"OS", "F4"},    {"[11~", "F1"},  {"[12~", "F2"},  {"[13~", "F3"},
    {"[14~", "F4"},    {"[15~", "F5"},  {"[17~", "F6"},  {"[18~", "F7"},  {"[19~", "F8"},
    {"[20~", "F9"},    {"[21~", "F10"}, {"[23~", "F11"}, {"[24~", "F12"}, {"[H", "Home"},
    {"[F", "End"},     {"OH", "Home"},  {"OF", "End"},   {"[1~", "Home"}, {"[7~", "Home"},
    {"[4~", "End"},    {"[8~", "End"},  {"[5~", "PgUp"}, {"[6~", "PgDn"}, {"[2~", "Insert"},
    {"[3~", "Delete"},
};

// Length of a UTF-8 character from its first byte (1 for a stray byte).
size_t Utf8Length(unsigned char lead) {
    // For example, 0xE2 gives 3, and a continuation byte such as 0x80 gives 1, so it is taken as a
    // character on its own.
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace

Terminal::Terminal() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved) == 0) {
        termios raw = g_saved;
        cfmakeraw(&raw);
        // cfmakeraw clears OPOST, and setting it again turns output processing back on.
        raw.c_oflag |= OPOST;
        // Only a successful switch sets raw_, so the destructor restores only what was changed.
        raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    if (isatty(STDOUT_FILENO)) {
        std::fputs("\x1b[?1049h\x1b[?25l", stdout);
        std::fflush(stdout);
    }
}

Terminal::~Terminal() {
    if (isatty(STDOUT_FILENO)) {
        std::fputs("\x1b[?25h\x1b[?1049l", stdout);
        std::fflush(stdout);
    }
    if (raw_) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    }
}

bool Terminal::ReadKeys(std::chrono::milliseconds timeout, std::vector<TerminalKey>* keys) {
    keys->clear();
    if (!buffer_.empty()) {
        // An unfinished Esc sequence waits for the rest a little, no more.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            kEscapeWait - (std::chrono::steady_clock::now() - lastInput_));
        // For example, an Esc buffered 15 ms ago with a timeout of 100 ms waits 25 ms; past the
        // deadline the negative remainder clamps to 0.
        timeout = std::max(std::chrono::milliseconds(0), std::min(timeout, left));
    }
    bool ended = false;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, int(timeout.count())) > 0) {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, size_t(n));
            lastInput_ = std::chrono::steady_clock::now();
        } else {
            // A zero or failed read after poll reported input ends it, and Decode then flushes
            // what is held.
            ended = true;
        }
    }
    Decode(ended || std::chrono::steady_clock::now() - lastInput_ >= kEscapeWait, keys);
    return !ended;
}

void Terminal::Decode(bool flush, std::vector<TerminalKey>* keys) {
    while (!buffer_.empty()) {
        const unsigned char c = static_cast<unsigned char>(buffer_[0]);
        if (c == 0x1B) {
            bool matched = false;
            bool prefix = false;
            for (const Sequence& s : kSequences) {
                const std::string bytes = s.bytes;
                // substr stops at the buffer's end, so a short rest can match only as a prefix:
                // "\x1b[1" is a prefix of "[11~".
                const std::string rest = buffer_.substr(1, bytes.size());
                if (rest == bytes) {
                    keys->push_back({s.name, ""});
                    buffer_.erase(0, 1 + bytes.size());
                    matched = true;
                    break;
                }
                prefix |= bytes.compare(0, rest.size(), rest) == 0;
            }
            if (matched) {
                continue;
            }
            // Unless flushing, it waits while the input could still become a sequence; otherwise
            // Esc goes out alone, so "\x1bx" gives Esc, then the char x.
            if (buffer_.size() == 1 || prefix) {
                if (!flush) {
                    return;  // more may follow
                }
            }
            keys->push_back({"Esc", ""});
            buffer_.erase(0, 1);
            continue;
        }
        size_t length = 1;
        TerminalKey key;
        if (c == '\r' || c == '\n') {
            key.name = "Enter";
        } else if (c == '\t') {
            key.name = "Tab";
        } else if (c == 0x7F || c == 0x08) {
            key.name = "Backspace";
        } else if (c == 0x03) {
            key.name = "ctrl-c";
        } else if (c < 0x20) {
            // Other control bytes are consumed and dropped.
            key.name = "";
        } else {
            length = Utf8Length(c);
            // A partial UTF-8 character stays buffered even when flushing.
            if (buffer_.size() < length) {
                return;
            }
            key.name = "char";
            key.text = buffer_.substr(0, length);
        }
        buffer_.erase(0, length);
        if (!key.name.empty()) {
            keys->push_back(key);
        }
    }
}

void Terminal::Draw(const std::vector<std::string>& lines) {
    // Starts at the top-left. Each line clears its own remainder, and the final \x1b[J clears the
    // rows below, so a shorter frame leaves no stale rows.
    std::string out = "\x1b[H";
    for (const std::string& line : lines) {
        out += line;
        out += "\x1b[K\r\n";
    }
    out += "\x1b[J";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}
