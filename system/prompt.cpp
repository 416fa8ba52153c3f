/*
 * Edits one console line from characters fed one at a time: input is stored and echoed, backspace
 * and delete erase, ESC starts a cursor sequence, and CR or LF hands a copy of the line to the
 * execute function and prints the prompt again. Executed non-empty lines enter a ring of
 * kHistoryDepth entries that cursor up or down takes back. Single characters go to output_, longer
 * texts to text_ when it is set.
 */
#include "system/prompt.h"

#include <cstring>

namespace {
constexpr int kBackspace = 8;
constexpr int kDelete = 127;
constexpr int kLineFeed = 10;
constexpr int kCarriageReturn = 13;
constexpr int kEscape = 27;
}  // namespace

CPrompt::CPrompt(OutputFn output, ExecuteFn execute) : output_(output), execute_(execute) {}

CPrompt::~CPrompt() {
    Reset();
}

// History slots are not wiped; only the top and count are reset, so old entries can no longer be
// reached.
void CPrompt::Reset() {
    escape_ = 0;
    length_ = 0;
    line_[0] = '\0';
    historyTop_ = 0;
    historyCount_ = 0;
}

const char* CPrompt::HistoryEntry(uint32_t i) const {
    if (i >= historyCount_) {
        return "";
    }
    // Steps back from the next push slot: with historyTop_ 3, entry 0 is slot 2 and entry 2 is
    // slot 0; with historyTop_ 0, entry 0 wraps to slot 15.
    return history_[(historyTop_ + kHistoryDepth - 1 - i) % kHistoryDepth];
}

void CPrompt::Output(const char* text) {
    if (text_ != nullptr) {
        text_(text);
        return;
    }
    for (; *text != '\0'; ++text) {
        output_(static_cast<unsigned char>(*text));
    }
}

void CPrompt::PrintPrompt() {
    if (output_ != nullptr) {
        Output(kPrompt);
    }
}

void CPrompt::Erase() {
    for (uint32_t i = 0; i < length_; ++i) {
        Output("\b \b");
    }
}

void CPrompt::PushHistory() {
    // Copies the terminator too; once 16 lines are kept, each push overwrites the oldest.
    std::memcpy(history_[historyTop_], line_, length_ + 1);
    historyTop_ = (historyTop_ + 1) % kHistoryDepth;
    if (historyCount_ < kHistoryDepth) {
        ++historyCount_;
    }
}

void CPrompt::EndLine() {
    if (length_ > 0) {
        PushHistory();
    }
    output_(kCarriageReturn);
    output_(kLineFeed);
    // The executed text is a copy: a command may feed characters back into this prompt.
    char command[kLineSize + 1];
    std::memcpy(command, line_, length_ + 1);
    length_ = 0;
    line_[0] = '\0';
    if (execute_ != nullptr) {
        execute_(command, 0);
    }
    Output(kPrompt);
}

// The most recent history entry leaves the history and becomes the line.
void CPrompt::Recall() {
    if (historyCount_ == 0) {
        return;
    }
    Erase();
    historyTop_ = (historyTop_ + kHistoryDepth - 1) % kHistoryDepth;
    --historyCount_;
    const char* entry = history_[historyTop_];
    length_ = static_cast<uint32_t>(strnlen(entry, kLineSize));
    std::memcpy(line_, entry, length_);
    line_[length_] = '\0';
    Output(line_);
}

void CPrompt::FeedChar(int character) {
    if (output_ == nullptr) {
        return;
    }
    // ESC, then '[', then 'A' or 'B' recalls the latest entry; any other character after ESC just
    // ends the sequence and is dropped.
    if (escape_ != 0) {
        if (character == '[') {
            return;
        }
        escape_ = 0;
        if (character == 'A' || character == 'B') {
            Recall();
        }
        return;
    }
    switch (character) {
        case kBackspace:
        case kDelete:
            // On an empty line nothing is removed or echoed.
            if (length_ > 0) {
                line_[--length_] = '\0';
                Output("\b \b");
            }
            break;
        case kLineFeed:
        case kCarriageReturn:
            EndLine();
            break;
        case kEscape:
            escape_ = 1;
            break;
        default:
            // Any character code is stored; beyond kLineSize characters input is ignored without
            // echo.
            if (length_ < kLineSize) {
                line_[length_++] = static_cast<char>(character);
                line_[length_] = '\0';
                output_(character & 0xFF);
            }
            break;
    }
}
