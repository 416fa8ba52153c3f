#pragma once
// MultiEditCursor: a position in a MULTI text being edited, unit by unit. A unit is an ordinary
// character, a literal bracket ("[[" or "]]") or a tag ("[" up to the next "]"). Characters,
// literal brackets and the visible tags (hc, a field f<digit>, nl, np and the graphic tag
// "[ms47,g,") each count as one visible unit; every other tag counts as none.
//
// index is the byte of the current unit (-1 before the first, the length at the end). visible is
// the number of visible units before the current unit when that unit is visible (or the end),
// and one less when it is an invisible tag: a step forward onto a visible unit or the end adds
// one, a step back off one takes one away. A plain value over a caller's buffer: copy it freely.

#include <cstdint>

class MultiEditCursor {
public:
    MultiEditCursor() = default;
    MultiEditCursor(char* buffer, int32_t used, int32_t size)
        : text(buffer), length(used), capacity(size) {}

    // Before the first unit.
    void Rewind() {
        index = -1;
        visible = -1;
    }
    // 1 while the new position is inside the text; at the end 0 (the end counts as a visible
    // position once).
    int StepForward();
    // 1 while the new position is 0 or more.
    int StepBack();

    bool AtEnd() const { return index >= length; }
    bool InText() const { return index >= 0 && index < length; }
    // The current unit is a tag (not a literal bracket).
    bool OnTag() const;
    // The current unit is a tag that counts as a visible unit.
    bool IsVisibleTag() const;
    // The current unit counts as a visible unit (the end included).
    bool OnVisible() const;
    // A literal "[[" or "]]".
    bool OnBracketPair() const;
    // Bytes of the current unit (0 outside the text; a tag without its "]" runs to the end).
    int32_t UnitLength() const;
    // Bytes of the unit at byte position at.
    int32_t UnitLengthAt(int32_t at) const;
    // The tag's name begins with name (from the byte after "["); with closing also "/" + name.
    bool TagIs(const char* name, bool noCase, bool closing = false) const;

    // Inserts count bytes at the position (the text after it moves up): 1, or 0 when the
    // position is outside 0..length or the buffer has no room for them.
    int Insert(const char* bytes, int32_t count);
    // Removes count bytes at the position: 1, or 0 when fewer follow.
    int Delete(int32_t count);
    // Removes the whole tag at the position: 1, or 0 when not on a tag.
    int DeleteTag();
    // The decimal number at the position plus offset (3 skips "[" and a two-letter name): at most
    // maxDigits digits, and never past the tag's "]" or the text; -1 when no digit is there.
    int32_t ReadNumber(int32_t offset, int32_t maxDigits) const;

    char* text = nullptr;
    int32_t length = 0;
    // Bytes of text the buffer holds; it has room for a terminator after them, which every
    // change keeps.
    int32_t capacity = 0;
    int32_t index = -1;
    int32_t visible = -1;
};
