#pragma once
// CTimeField: a time typed as a 12-hour hour, minutes and an A/P letter (English form, "HH:MMA")
// or a 24-hour hour and minutes (French form, "HH:MM"). No hour past 12 (23) nor minute past 59
// can be typed, so a complete field always holds a real time.

#include <cstdint>

#include "panel/framework/editable.h"

class CTimeField : public CEditable {
public:
    // The text and its terminator.
    static constexpr int kTextSize = 7;

    CTimeField() : CEditable(3) {}

    void Reset(uint8_t form) override;
    void Format(char* text) const override;
    int Accept(int key) override;
    bool CanAdvance() const override;
    bool Erase() override;

    // The hour of the day, 0..23 (12 AM is 0, 12 PM is 12).
    uint8_t Hour24() const;
    // Where the text's cursor stands: after the typed digits of the current sub-field.
    int CursorOffset() const;

    uint8_t hour = 0;
    uint8_t pm = 0;
    uint8_t minute = 0;

private:
    // The leading-zero rule before a digit: -1 when the digit rule decides, else the result.
    int CheckZero(uint8_t value, int key, bool secondZeroAllowed);
};
