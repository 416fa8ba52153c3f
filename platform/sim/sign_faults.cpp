/*
 * Reads the operator's sign-faults text into dead LEDs plus messages for the lines it ignores, and
 * applies them to the module bus only when the file's stat stamp has changed. Apply first recovers
 * every LED it failed last time, then reads the whole file, fails each LED the bus accepts, and
 * keeps those to undo later. A missing or unreadable file gives empty text, so every earlier fault
 * recovers. Messages go to the caller's list, or to stderr.
 */
#include "platform/sim/sign_faults.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/sim/module_bus.h"

namespace sim {

namespace {

constexpr unsigned kLargest = 0xFFFF;

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The next word of the line, or an empty one at its end.
std::string Word(const char*& p, const char* end) {
    // Leading blanks are skipped; the newline itself lies beyond end, because the caller passes
    // the line's end.
    while (p < end && Blank(*p)) {
        ++p;
    }
    const char* start = p;
    while (p < end && !Blank(*p)) {
        ++p;
    }
    return std::string(start, size_t(p - start));
}

// A position from 1 to 65535, digits only.
bool Position(const std::string& word, unsigned* value) {
    // Five digits at most keeps v from overflowing; 0 and anything above 65535 are refused.
    if (word.empty() || word.size() > 5) {
        return false;
    }
    unsigned v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + unsigned(c - '0');
    }
    if (v == 0 || v > kLargest) {
        return false;
    }
    *value = v;
    return true;
}

// Colours of the word as bits (1 red, 2 green, 4 blue); 0 for an unknown word.
unsigned Colours(const std::string& word) {
    // A missing colour word arrives empty and means all three colours.
    if (word.empty() || word == "all") {
        return 7;
    }
    if (word == "red") {
        return 1;
    }
    if (word == "green") {
        return 2;
    }
    if (word == "blue") {
        return 4;
    }
    return 0;
}

std::string Problem(unsigned line, const char* what) {
    return "sign-faults:" + std::to_string(line) + ": " + what + ", line ignored";
}

}  // namespace

SignFaults ParseSignFaults(const char* text, size_t length) {
    SignFaults faults;
    const char* p = text;
    // Null text makes end equal p, so no line is read.
    const char* end = text != nullptr ? text + length : text;
    unsigned line = 0;
    while (p < end) {
        ++line;
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (lineEnd == nullptr) {
            lineEnd = end;
        }
        const char* q = p;
        // p moves past the newline before the line is parsed, so every continue goes on to the
        // next line. A last line without a newline ends at end.
        p = lineEnd < end ? lineEnd + 1 : end;
        const std::string keyword = Word(q, lineEnd);
        // A keyword starting with '#' makes the line a comment, so both "#x" and "# x" are
        // skipped.
        if (keyword.empty() || keyword[0] == '#') {
            continue;
        }
        if (keyword != "dead") {
            faults.problems.push_back(Problem(line, "not \"dead COLUMN ROW [COLOUR]\""));
            continue;
        }
        DeadLed led{};
        // A missing row word is empty, fails Position, and gives the column-and-row message.
        if (!Position(Word(q, lineEnd), &led.column) || !Position(Word(q, lineEnd), &led.row)) {
            faults.problems.push_back(Problem(line, "column and row count from 1 to 65535"));
            continue;
        }
        const unsigned colours = Colours(Word(q, lineEnd));
        if (colours == 0) {
            faults.problems.push_back(Problem(line, "the colour is red, green, blue or all"));
            continue;
        }
        if (!Word(q, lineEnd).empty()) {
            faults.problems.push_back(Problem(line, "more than \"dead COLUMN ROW [COLOUR]\""));
            continue;
        }
        // Each colour bit gives its own entry, so "all" (7) adds three LEDs with colours 0, 1 and
        // 2.
        for (unsigned colour = 0; colour < 3; ++colour) {
            if ((colours & (1u << colour)) != 0) {
                led.colour = colour;
                faults.dead.push_back(led);
            }
        }
    }
    return faults;
}

void SignFaultsFile::WatchFile(const std::string& path) {
    path_ = path;
    everApplied_ = false;
}

// An absent file or empty path leaves the default stamp, so it stays equal to itself and differs
// from any present file.
SignFaultsFile::Stamp SignFaultsFile::StampNow() const {
    Stamp stamp;
    struct stat info {};
    if (path_.empty() || ::stat(path_.c_str(), &info) != 0) {
        return stamp;
    }
    stamp.present = true;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.seconds = long(info.st_mtim.tv_sec);
    stamp.nanoseconds = long(info.st_mtim.tv_nsec);
    return stamp;
}

void SignFaultsFile::Apply(ModuleBus& bus, std::vector<std::string>* report) {
    const Stamp stamp = StampNow();
    // The first call always applies, even with no file, because everApplied_ starts false.
    if (everApplied_ && stamp == applied_) {
        return;
    }
    everApplied_ = true;
    applied_ = stamp;
    for (const DeadLed& led : failed_) {
        // The file counts from 1 and the bus from 0.
        bus.SetDeadLed(led.column - 1, led.row - 1, led.colour, false);
    }
    failed_.clear();
    std::string text;
    if (stamp.present) {
        // When fopen fails, text stays empty and the file counts as naming no faults.
        if (std::FILE* f = std::fopen(path_.c_str(), "r")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
                text.append(buffer, n);
            }
            std::fclose(f);
        }
    }
    SignFaults faults = ParseSignFaults(text.data(), text.size());
    for (const DeadLed& led : faults.dead) {
        // Only LEDs the bus accepted are kept, so the next call recovers just those.
        if (bus.SetDeadLed(led.column - 1, led.row - 1, led.colour, true)) {
            failed_.push_back(led);
        } else {
            faults.problems.push_back("sign-faults: no LED at column " +
                                      std::to_string(led.column) + " row " +
                                      std::to_string(led.row) + " of the sign, ignored");
        }
    }
    for (const std::string& problem : faults.problems) {
        // Each message goes to the report when one is given, otherwise to stderr.
        if (report != nullptr) {
            report->push_back(problem);
        } else {
            std::fprintf(stderr, "dmsc: %s\n", problem.c_str());
        }
    }
}

}  // namespace sim
