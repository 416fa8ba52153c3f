/*
 * Edits a time one sub-field at a time: hour, minutes and, in English form only, an A/P letter.
 * Accept takes a key for the current sub-field and reports whether the key was taken, completed
 * the sub-field, does not fit, or was refused. CheckZero tracks a leading '0' through zeroFlag, so
 * a second digit always completes the sub-field. Erase, CanAdvance and CursorOffset follow the
 * same fieldIndex.
 */
#include "panel/framework/time_field.h"

#include <cstring>

namespace {

bool IsDigitKey(int key) {
    return key >= '0' && key <= '9';
}

}  // namespace

void CTimeField::Reset(uint8_t newForm) {
    CEditable::Reset(newForm);
    hour = 0;
    pm = 0;
    minute = 0;
    fieldCount = newForm == kEnglish ? 3 : 2;
}

void CTimeField::Format(char* text) const {
    char* out = FormatNumber(text, hour, 2, ' ', 'H', 0);
    *out++ = ':';
    out = FormatNumber(out, minute, 2, '0', 'M', 1);
    if (form == kEnglish) {
        *out++ = pm != 0 ? 'P' : 'A';
        *out = '\0';
    }
}

int CTimeField::CheckZero(uint8_t value, int key, bool secondZeroAllowed) {
    if (!IsDigitKey(key)) {
        return kRefused;
    }
    if (key != '0') {
        return -1;
    }
    if (zeroFlag != 0) {
        // A second '0' in the hour is refused in English form, because 00 is not a 12-hour hour.
        // In French it reaches the digit rule and makes 0.
        return secondZeroAllowed ? -1 : kRefused;
    }
    if (value == 0) {
        zeroFlag = 1;
        return kTaken;
    }
    return -1;
}

int CTimeField::Accept(int key) {
    const bool english = form == kEnglish;
    switch (fieldIndex) {
        case 0: {
            const int zero = CheckZero(hour, key, !english);
            if (zero >= 0) {
                return zero;
            }
            const uint8_t h = uint8_t(hour * 10 + (key - '0'));
            if (h > (english ? 12 : 23)) {
                return kDoesNotFit;
            }
            hour = h;
            // No second digit can fit after this. French '3' completes as 3, while '2' then '3'
            // gives 23, and '2' then '4' gives 24, which does not fit.
            if (h > (english ? 1 : 2)) {
                return kCompleted;
            }
            return zeroFlag == 0 ? kTaken : kCompleted;
        }
        case 1: {
            const int zero = CheckZero(minute, key, true);
            if (zero >= 0) {
                return zero;
            }
            minute = uint8_t(minute * 10 + (key - '0'));
            // A first digit above 5 cannot take a second, and any two digits make 10 or more, so
            // minutes stay at or below 59.
            if (minute > 5) {
                return kCompleted;
            }
            return zeroFlag == 0 ? kTaken : kCompleted;
        }
        case 2:
            if (!english) {
                return kRefused;
            }
            if (key == 'A' || key == 'a' || key == '2') {
                pm = 0;
                return kCompleted;
            }
            if (key == 'P' || key == 'p' || key == '7') {
                pm = 1;
                return kCompleted;
            }
            return kRefused;
        default:
            return kRefused;
    }
}

bool CTimeField::CanAdvance() const {
    const bool english = form == kEnglish;
    switch (fieldIndex) {
        case 0:
            // An English hour must be 1 to 12 before leaving it. A French hour can be left at any
            // value.
            return english ? hour > 0 : true;
        case 1:
        case 2:
            return english;
        default:
            return false;
    }
}

bool CTimeField::Erase() {
    uint8_t* value = fieldIndex == 0 ? &hour : fieldIndex == 1 ? &minute : nullptr;
    if (value == nullptr || *value == 0) {
        return false;
    }
    *value = uint8_t(*value / 10);
    return true;
}

uint8_t CTimeField::Hour24() const {
    if (form != kEnglish) {
        return hour;
    }
    // 12 AM gives 0, 12 PM gives 12, and 3 PM gives 15.
    if (hour == 12) {
        return pm != 0 ? 12 : 0;
    }
    return uint8_t(pm != 0 ? hour + 12 : hour);
}

int CTimeField::CursorOffset() const {
    switch (fieldIndex) {
        case 0:
            return DigitsShown(hour);
        case 1:
            // Minute digits start at offset 3, after the hour and colon, and the letter sits at 5.
            return 3 + DigitsShown(minute);
        default:
            return 5;
    }
}
