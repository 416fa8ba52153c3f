#pragma once
// The simulated panel's trace: the last commands it decoded and the reports it sent, one line
// each, numbered from 1. A run of text is one line, grown while no command comes between.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sim {

struct PanelTraceLine {
    uint64_t number;
    std::string text;
};

class PanelTrace {
public:
    static constexpr size_t kLines = 1000;
    // Characters of one text line; a longer run goes on in the next line.
    static constexpr size_t kTextLine = 120;

    void Add(std::string text);
    // Adds to the open text line, or opens one ("text \"...\"" as it reads).
    void AddText(const std::string& character);
    // Closes the open text line: the next text starts a line of its own.
    void EndText();
    // The last n lines, oldest first.
    std::vector<PanelTraceLine> Last(size_t n) const;
    void Clear();

private:
    std::deque<PanelTraceLine> lines_;
    uint64_t next_ = 1;
    bool textOpen_ = false;
    size_t textLength_ = 0;  // octets in the open text line
};

}  // namespace sim
