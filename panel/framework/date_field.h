#pragma once
// CDateField: a date of the years 2000..2099 typed as month/day/year (English form) or
// year/month/day (French form). A day is limited by its month; February by the year when the
// year is already typed (French), else to 29 until the year is complete: an English date that
// does not exist (29 February of a year that is not a leap year) reopens the day, and clears the
// year, when its year completes; a complete field always holds a real date.

#include <cstdint>

#include "panel/framework/editable.h"

class CDateField : public CEditable {
public:
    // Sub-field kinds.
    static constexpr uint8_t kYear = 0;
    static constexpr uint8_t kMonth = 1;
    static constexpr uint8_t kDay = 2;
    // The text and its terminator.
    static constexpr int kTextSize = 11;

    CDateField() : CEditable(3) {}

    void Reset(uint8_t form) override;
    void Format(char* text) const override;
    int Accept(int key) override;
    bool CanAdvance() const override;
    bool Erase() override;

    // The kind of the sub-field at the index in the form.
    uint8_t KindAt(uint8_t index) const;
    // The largest day of the month (February by the year when it is known).
    uint8_t DaysInMonth() const;
    // The year, month and day name a day of the calendar.
    bool IsRealDate() const;
    // Where the text's cursor stands: after the typed digits of the current sub-field.
    int CursorOffset() const;

    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;

private:
    // One digit into a month or day (value, maximum, threshold above which it completes).
    int AddDigit(uint8_t* value, int key, uint8_t maximum, uint8_t threshold);
};
