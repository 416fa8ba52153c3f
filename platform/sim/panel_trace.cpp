/*
 * Keeps at most kLines trace lines in a deque, numbering each as it is added. The numbers keep
 * counting after old lines are dropped or Clear runs.
 */
#include "platform/sim/panel_trace.h"

namespace sim {

void PanelTrace::Add(std::string text) {
    textOpen_ = false;
    lines_.push_back({next_++, std::move(text)});
    while (lines_.size() > kLines) {
        lines_.pop_front();
    }
}

void PanelTrace::AddText(const std::string& character) {
    if (!textOpen_ || lines_.empty() || textLength_ >= kTextLine) {
        Add("text \"\"");
        textOpen_ = true;
        textLength_ = 0;
    }
    // The character goes in before the closing quote.
    std::string& line = lines_.back().text;
    // textLength_ counts octets and is checked before the insert, so a line can end up to one
    // character past kTextLine.
    line.insert(line.size() - 1, character);
    textLength_ += character.size();
}

void PanelTrace::EndText() {
    textOpen_ = false;
}

std::vector<PanelTraceLine> PanelTrace::Last(size_t n) const {
    const size_t from = lines_.size() > n ? lines_.size() - n : 0;
    return {lines_.begin() + std::ptrdiff_t(from), lines_.end()};
}

void PanelTrace::Clear() {
    lines_.clear();
    textOpen_ = false;
}

}  // namespace sim
