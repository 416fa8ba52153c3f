/*
 * Implements the date sub-fields of CEditable: Accept, Erase and CanAdvance act on the kind KindAt
 * maps from the current index, month, day, year in the English form and year, month, day in the
 * French one. AddDigit handles month and day digits with a leading-zero flag; Format and
 * CursorOffset give the text and cursor the screen shows.
 */
#include "panel/framework/date_field.h"

#include <cstdio>

namespace {

constexpr uint8_t kEnglishOrder[3] = {CDateField::kMonth, CDateField::kDay, CDateField::kYear};

bool IsDigitKey(int key) {
    return key >= '0' && key <= '9';
}

bool IsLeapYear(unsigned year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

}  // namespace

void CDateField::Reset(uint8_t newForm) {
    CEditable::Reset(newForm);
    year = 0;
    month = 0;
    day = 0;
}

// 0xFF past the last sub-field, which every switch below treats as no sub-field: nothing accepted,
// advanced or erased.
uint8_t CDateField::KindAt(uint8_t index) const {
    if (index >= fieldCount) {
        return 0xFF;
    }
    return form == kEnglish ? kEnglishOrder[index] : index;
}

void CDateField::Format(char* text) const {
    // Places in text order; the place of a kind is its index in the form.
    if (form == kEnglish) {
        // Example, English, month 3 closed and 1 typed into the day: 03/1D/YYYY, ten characters
        // and the terminator.
        char* out = FormatNumber(text, month, 2, '0', 'M', 0);
        *out++ = '/';
        out = FormatNumber(out, day, 2, '0', 'D', 1);
        *out++ = '/';
        FormatNumber(out, year, 4, '0', 'Y', 2);
    } else {
        char* out = FormatNumber(text, year, 4, '0', 'A', 0);
        *out++ = '/';
        out = FormatNumber(out, month, 2, '0', 'M', 1);
        *out++ = '/';
        FormatNumber(out, day, 2, '0', 'J', 2);
    }
}

uint8_t CDateField::DaysInMonth() const {
    if (month == 2) {
        // English February allows 29 because its year comes after the day; Accept checks the whole
        // date when the year completes.
        if (form == kEnglish) {
            return 29;
        }
        return IsLeapYear(year) ? 29 : 28;
    }
    if (month <= 7) {
        return month % 2 == 1 ? 31 : 30;
    }
    return month % 2 == 0 ? 31 : 30;
}

bool CDateField::IsRealDate() const {
    if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    if (month == 2) {
        return day <= (IsLeapYear(year) ? 29 : 28);
    }
    return day <= DaysInMonth();
}

// Example, month (maximum 12, threshold 1): 1 is taken, then 3 makes 13, does not fit and passes
// to the day; 2 first completes at once; 0 first sets the zero flag, a second 0 is refused, and 5
// then completes as 05.
int CDateField::AddDigit(uint8_t* value, int key, uint8_t maximum, uint8_t threshold) {
    if (key == '0') {
        if (zeroFlag != 0) {
            return kRefused;
        }
        if (*value == 0) {
            zeroFlag = 1;
            return kTaken;
        }
    }
    const uint8_t v = uint8_t(*value * 10 + (key - '0'));
    if (v > maximum) {
        return kDoesNotFit;
    }
    *value = v;
    if (zeroFlag == 0) {
        return v > threshold ? kCompleted : kTaken;
    }
    zeroFlag = 0;
    return kCompleted;
}

int CDateField::Accept(int key) {
    if (!IsDigitKey(key)) {
        return kRefused;
    }
    switch (KindAt(fieldIndex)) {
        case kYear: {
            // Only years 20xx can be typed: the first digit must be 2, the second 0.
            if ((year == 0 && key != '2') || (year == 2 && key != '0')) {
                return kRefused;
            }
            year = uint16_t(year * 10 + (key - '0'));
            if (year < 1000) {
                return kTaken;
            }
            if (form == kEnglish && !IsRealDate()) {
                // 29 February of a year that is not a leap year: the day and the year are
                // typed again.
                day = 0;
                year = 0;
                zeroFlag = 0;
                // Index 1 is the day in the English order; kTaken keeps HandleKey from advancing
                // past it.
                fieldIndex = 1;
                return kTaken;
            }
            return kCompleted;
        }
        case kMonth:
            return AddDigit(&month, key, 12, 1);
        case kDay: {
            // The threshold is the tens digit of the maximum: with 31, a first digit 4..9
            // completes at once, 3 waits for a second digit, and 3 then 2 makes 32, which hands
            // the 2 to the next sub-field.
            const uint8_t maximum = DaysInMonth();
            return AddDigit(&day, key, maximum, uint8_t(maximum / 10));
        }
        default:
            return kRefused;
    }
}

bool CDateField::CanAdvance() const {
    switch (KindAt(fieldIndex)) {
        case kMonth:
            return month > 0;
        case kDay:
            return day > 0;
        default:
            return false;
    }
}

bool CDateField::Erase() {
    switch (KindAt(fieldIndex)) {
        case kYear:
            if (year != 0) {
                year = uint16_t(year / 10);
                return true;
            }
            return false;
        case kMonth:
            if (month != 0) {
                month = uint8_t(month / 10);
                return true;
            }
            if (zeroFlag != 0) {
                zeroFlag = 0;
                return true;
            }
            return false;
        case kDay:
            if (day != 0) {
                day = uint8_t(day / 10);
                return true;
            }
            return false;
        default:
            return false;
    }
}

int CDateField::CursorOffset() const {
    // 10 is the length of the full text, so the cursor stands after its last digit.
    if (IsComplete()) {
        return 10;
    }
    const int english[3] = {0, 3, 6};
    const int french[3] = {0, 5, 8};
    const int start = (form == kEnglish ? english : french)[fieldIndex];
    switch (KindAt(fieldIndex)) {
        case kYear:
            return start + DigitsShown(year);
        case kMonth:
            return start + DigitsShown(month);
        default:
            return start + DigitsShown(day);
    }
}
