/*
 * Runs the key handling shared by the date and time fields: HandleKey turns Backspace, Enter and
 * other keys into the subclass's Erase, CanAdvance and Accept and moves fieldIndex, clearing the
 * zero flag on each change of sub-field. FormatNumber and DigitsShown give subclasses one
 * sub-field's text and cursor width.
 */
#include "panel/framework/editable.h"

#include <cstdio>
#include <cstring>

namespace {

// Plain character codes; HandleKey receives codes, not KeyEvent values.
constexpr int kEditableBackspace = 8;
constexpr int kEnter = 10;
constexpr int kReturn = 13;

}  // namespace

void CEditable::Reset(uint8_t newForm) {
    fieldIndex = 0;
    zeroFlag = 0;
    form = newForm;
}

bool CEditable::HandleKey(int key) {
    if (key == kEditableBackspace) {
        if (Erase()) {
            return true;
        }
        // A complete field reaches here too, since Erase finds no sub-field at fieldCount, and
        // steps back into the last one.
        if (fieldIndex == 0) {
            return false;
        }
        --fieldIndex;
        // The zero flag belonged to the sub-field just left.
        zeroFlag = 0;
        Erase();
        return true;
    }
    if (key == kEnter || key == kReturn) {
        if (!CanAdvance()) {
            return false;
        }
        ++fieldIndex;
        zeroFlag = 0;
        return true;
    }
    while (fieldIndex < fieldCount) {
        switch (Accept(key)) {
            case kTaken:
                return true;
            case kCompleted:
                zeroFlag = 0;
                ++fieldIndex;
                return true;
            case kDoesNotFit:
                zeroFlag = 0;
                ++fieldIndex;
                // The key is retried on the next sub-field; after the last, the loop ends and the
                // key is refused.
                break;
            default:
                return false;
        }
    }
    return false;
}

int CEditable::DigitsShown(uint32_t value) const {
    int count = zeroFlag != 0 ? 1 : 0;
    for (; value != 0; value /= 10) {
        ++count;
    }
    return count;
}

char* CEditable::FormatNumber(char* out, uint32_t value, int width, char pad, char placeholder,
                              int place) const {
    const int p = place - int(fieldIndex);
    char digits[12] = "";
    // A passed sub-field always shows its value, 0 padded with zeros; the current one shows
    // nothing until a digit or the zero flag is there.
    if (p < 0 || value != 0 || zeroFlag != 0) {
        std::snprintf(digits, sizeof digits, "%u", unsigned(value));
    }
    int length = int(std::strlen(digits));
    if (p > 0) {
        length = 0;
    }
    if (p < 0) {
        for (int i = length; i < width; ++i) {
            *out++ = pad;
        }
        std::memcpy(out, digits, size_t(length));
        out += length;
    } else {
        std::memcpy(out, digits, size_t(length));
        out += length;
        for (int i = length; i < width; ++i) {
            *out++ = placeholder;
        }
    }
    *out = '\0';
    return out;
}
