/*
 * Walks and edits a MULTI text in a caller's buffer, one unit at a time. UnitLengthAt classifies
 * the bytes. StepForward and StepBack use it, together with OnVisible, to keep index and visible
 * in step. Insert and Delete shift bytes and rewrite the terminator, but leave index and visible
 * as they were. TagIs, IsVisibleTag and ReadNumber inspect the tag at index.
 */
#include "panel/screens/messages/multi_edit_cursor.h"

#include <cctype>
#include <cstring>

namespace {

// The cast to unsigned char keeps tolower defined for bytes above 127.
bool SameLetter(char a, char b, bool noCase) {
    if (!noCase) {
        return a == b;
    }
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Examples: "[[" gives 2; "[nl]x" at 0 finds "]" at 3, giving 3-0+1 = 4; "[nl" with no "]" runs to
// the end, giving 3; "]]" gives 2; a lone "]" gives 1.
int32_t MultiEditCursor::UnitLengthAt(int32_t at) const {
    if (text == nullptr || at < 0 || at >= length) {
        return 0;
    }
    const char c = text[at];
    const bool doubled = at + 1 < length && text[at + 1] == c;
    if (c == '[') {
        if (doubled) {
            return 2;
        }
        const void* close = std::memchr(text + at + 1, ']', size_t(length - at - 1));
        return close == nullptr ? length - at
                                : int32_t(static_cast<const char*>(close) - text) - at + 1;
    }
    return c == ']' && doubled ? 2 : 1;
}

int32_t MultiEditCursor::UnitLength() const {
    return UnitLengthAt(index);
}

bool MultiEditCursor::OnTag() const {
    // "[[" is a literal bracket, not the start of a tag.
    return InText() && text[index] == '[' && !OnBracketPair();
}

bool MultiEditCursor::OnBracketPair() const {
    return InText() && (text[index] == '[' || text[index] == ']') && index + 1 < length &&
           text[index + 1] == text[index];
}

// Matching stops at the unit's end, so name never matches past the tag's "]". With closing,
// "[/nl]" matches "nl" from the byte after "/".
bool MultiEditCursor::TagIs(const char* name, bool noCase, bool closing) const {
    if (!OnTag()) {
        return false;
    }
    const int32_t end = index + UnitLength();
    const auto startsWith = [&](int32_t from) {
        for (int32_t i = 0; name[i] != '\0'; ++i) {
            if (from + i >= end || !SameLetter(text[from + i], name[i], noCase)) {
                return false;
            }
        }
        return true;
    };
    return startsWith(index + 1) ||
           (closing && index + 1 < end && text[index + 1] == '/' && startsWith(index + 2));
}

bool MultiEditCursor::IsVisibleTag() const {
    if (!OnTag()) {
        return false;
    }
    const int32_t end = index + UnitLength();
    const char f = text[index + 1];
    // A field is f or F followed by a digit, such as "[f1]". hc, nl and np match in any case, but
    // "ms47,g," must match exactly.
    const bool field = (f == 'f' || f == 'F') && index + 2 < end && IsDigit(text[index + 2]);
    return field || TagIs("hc", true) || TagIs("nl", true) || TagIs("np", true) ||
           TagIs("ms47,g,", false);
}

bool MultiEditCursor::OnVisible() const {
    // The end counts as visible; the position before the first unit does not.
    if (AtEnd()) {
        return true;
    }
    if (index < 0) {
        return false;
    }
    return OnTag() ? IsVisibleTag() : true;
}

int MultiEditCursor::StepForward() {
    if (AtEnd()) {
        return 0;
    }
    // From -1, the first step lands on byte 0 rather than skipping a unit.
    index = index < 0 ? 0 : index + UnitLength();
    // Stepping past the last unit clamps index to length and counts the end once; further calls at
    // the end return 0 and change nothing.
    if (index >= length) {
        index = length;
        ++visible;
        return 0;
    }
    if (OnVisible()) {
        ++visible;
    }
    return 1;
}

int MultiEditCursor::StepBack() {
    if (index < 0) {
        return 0;
    }
    // The unit being left is uncounted before index moves.
    if (OnVisible()) {
        --visible;
    }
    // Units are only recognisable from the start: "]]" may end a tag or be a literal pair.
    int32_t previous = -1;
    // After the scan, previous holds the start of the last unit before index. From index 0 the
    // loop never runs, so index becomes -1 and the result is 0.
    for (int32_t at = 0; at < index && at < length;) {
        previous = at;
        const int32_t step = UnitLengthAt(at);
        at += step > 0 ? step : 1;
    }
    index = previous;
    return index >= 0 ? 1 : 0;
}

int MultiEditCursor::Insert(const char* bytes, int32_t count) {
    // capacity counts text bytes only, so one byte stays free for the terminator. With capacity
    // 100 and length 98, inserting 3 is refused.
    if (text == nullptr || index < 0 || index > length || count < 0 || count > capacity - length) {
        return 0;
    }
    // memmove is used because the source and destination overlap.
    std::memmove(text + index + count, text + index, size_t(length - index));
    std::memcpy(text + index, bytes, size_t(count));
    length += count;
    text[length] = '\0';
    return 1;
}

int MultiEditCursor::Delete(int32_t count) {
    // At the end, only a count of 0 passes.
    if (text == nullptr || index < 0 || count < 0 || count > length - index) {
        return 0;
    }
    std::memmove(text + index, text + index + count, size_t(length - index - count));
    length -= count;
    text[length] = '\0';
    return 1;
}

int MultiEditCursor::DeleteTag() {
    return OnTag() ? Delete(UnitLength()) : 0;
}

// For "[f12]" with index on "[", offset 2 reads 12, and maxDigits 1 reads 1. value stays -1 until
// a digit is seen.
int32_t MultiEditCursor::ReadNumber(int32_t offset, int32_t maxDigits) const {
    if (!InText()) {
        return -1;
    }
    const int32_t end = OnTag() ? index + UnitLength() : length;
    int32_t value = -1;
    for (int32_t at = index + offset, digits = 0;
         at >= 0 && at < end && digits < maxDigits && IsDigit(text[at]); ++at, ++digits) {
        value = (value < 0 ? 0 : value * 10) + (text[at] - '0');
    }
    return value;
}
