// Random key codes into the date and time fields in both forms: the texts stay within their
// lengths, and whenever a field is complete it holds a real date (2000..2099, the month's days,
// February by the year) and a real time (0..23 h, 0..59 min).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "panel/framework/date_field.h"
#include "panel/framework/time_field.h"

namespace {

// Keys drawn mostly from those the fields know.
int KeyOf(uint8_t byte) {
    static const int kKeys[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 8,  10,
                                13,  'A', 'a', 'P', 'p', 'x', 0,   255, 27,  '.', '-'};
    return byte < 200 ? kKeys[byte % (sizeof kKeys / sizeof kKeys[0])] : byte * 3;
}

void CheckDate(const CDateField& date) {
    char text[CDateField::kTextSize + 8];
    std::memset(text, 0x55, sizeof text);
    date.Format(text);
    if (std::strlen(text) != CDateField::kTextSize - 1 || date.fieldIndex > date.fieldCount) {
        std::abort();
    }
    if (date.IsComplete() && !date.IsRealDate()) {
        std::abort();
    }
}

void CheckTime(const CTimeField& time) {
    char text[CTimeField::kTextSize + 8];
    std::memset(text, 0x55, sizeof text);
    time.Format(text);
    const size_t length = time.form == CEditable::kEnglish ? 6 : 5;
    if (std::strlen(text) != length || time.fieldIndex > time.fieldCount) {
        std::abort();
    }
    if (time.IsComplete() && (time.Hour24() > 23 || time.minute > 59 ||
                              (time.form == CEditable::kEnglish && time.hour == 0))) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t form = data[0] & 1;
    CDateField date;
    CTimeField time;
    date.Reset(form);
    time.Reset(form);
    for (size_t i = 1; i < size; ++i) {
        const int key = KeyOf(data[i]);
        if ((data[0] & 2) != 0 && data[i] == 254) {
            date.Reset(form ^ 1);
            time.Reset(form ^ 1);
        }
        date.HandleKey(key);
        time.HandleKey(key);
        CheckDate(date);
        CheckTime(time);
    }
    return 0;
}
