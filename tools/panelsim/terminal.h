#pragma once
// The terminal panelsim runs in: raw input decoded into keys, the alternate screen for output.

#include <chrono>
#include <string>
#include <vector>

struct TerminalKey {
    // "char" (text holds it, UTF-8), "Enter", "Esc", "Tab", "Backspace", "Up", "Down", "Left",
    // "Right", "Home", "End", "PgUp", "PgDn", "Insert", "Delete", "F1".."F12", "ctrl-c".
    std::string name;
    std::string text;
};

class Terminal {
public:
    // Raw mode and the alternate screen when stdin/stdout are terminals.
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Waits at most timeout for input; the keys it completed. False when input has ended.
    bool ReadKeys(std::chrono::milliseconds timeout, std::vector<TerminalKey>* keys);
    // Replaces the screen with the lines.
    void Draw(const std::vector<std::string>& lines);

private:
    // Decodes the complete keys at the front of the buffer; a lone Esc only once flush is set.
    void Decode(bool flush, std::vector<TerminalKey>* keys);

    bool raw_ = false;
    std::string buffer_;
    std::chrono::steady_clock::time_point lastInput_{};
};
