// The date and time fields fed key codes in both forms: what each key sequence leaves (text,
// values, completion, the key's acceptance), the leading-zero rules, the day limits of February
// by the year (and the English date that does not exist), Backspace across sub-fields, and the
// 12-hour to 24-hour conversion.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "panel/framework/date_field.h"
#include "panel/framework/time_field.h"

namespace date_time_fields_test {
namespace {

namespace {

// These are the two forms Reset takes: English is month-day-year with 12-hour time, French is
// year-month-day with 24-hour time.
constexpr uint8_t kEn = CEditable::kEnglish;
constexpr uint8_t kFr = CEditable::kFrench;

// Keys as text: '<' Backspace, '\n' Enter, anything else its own code. Returns the acceptance of
// the last key.
bool Feed(CEditable& field, const std::string& keys) {
    bool taken = false;
    for (char c : keys) {
        // '<' maps to 8, the Backspace code the fields take.
        taken = field.HandleKey(c == '<' ? 8 : c);
    }
    return taken;
}

// What a fresh field in the form shows after the keys: its text, and whether the last key was
// taken and the field is complete.
struct Outcome {
    std::string text;
    bool lastTaken;
    bool complete;
    bool operator==(const Outcome&) const = default;
};
template <class Field>
Outcome Typed(Field& field, uint8_t form, const std::string& keys) {
    // Reset puts the field in the form before any key, so each case starts from an empty field.
    field.Reset(form);
    const bool taken = Feed(field, keys);
    char text[Field::kTextSize];
    // Format writes into a buffer of the field's own kTextSize.
    field.Format(text);
    return {text, taken, field.IsComplete()};
}
// gtest finds this function through argument-dependent lookup, because it sits in the same
// namespace as Outcome.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << '"' << o.text << '"' << (o.lastTaken ? " taken" : " refused")
        << (o.complete ? " complete" : "");
}

// A digit that cannot start a two-digit value completes that value at once. English 15 has no
// month 15, so 1 becomes 01 and 5 goes to the day; 3 completes month 03.
TEST(DateField, KeySequences) {
    struct Case {
        const char* name;
        uint8_t form;
        const char* keys;
        const char* text;
        bool lastTaken;
        bool complete;
    } const cases[] = {
        {"fresh English", kEn, "", "MM/DD/YYYY", false, false},
        {"fresh French", kFr, "", "AAAA/MM/JJ", false, false},
        {"15 is month 1 then day 5", kEn, "15", "01/05/YYYY", true, false},
        {"3 completes the month", kEn, "3", "03/DD/YYYY", true, false},
        {"a leading zero shows", kEn, "0", "0M/DD/YYYY", true, false},
        {"a second zero is refused", kEn, "00", "0M/DD/YYYY", false, false},
        {"Enter closes a month", kEn, "1\n", "01/DD/YYYY", true, false},
        {"Enter on an empty month is refused", kEn, "\n", "MM/DD/YYYY", false, false},
        {"a year begins with 2", kEn, "01013", "01/01/YYYY", false, false},
        {"then 0", kEn, "010121", "01/01/2YYY", false, false},
        {"Enter never closes the year", kEn, "0101202\n", "01/01/202Y", false, false},
        {"the fourth digit completes", kEn, "01012024", "01/01/2024", true, true},
        {"no key after completion", kEn, "010120245", "01/01/2024", false, true},
        {"English 29 February in a leap year", kEn, "02292024", "02/29/2024", true, true},
        {"English 29 February otherwise reopens the day", kEn, "02292023", "02/DD/YYYY", true,
         false},
        {"and takes another day", kEn, "02292023282023", "02/28/2023", true, true},
        {"English 31 April does not fit", kEn, "0431", "04/03/YYYY", false, false},
        {"French 2024-02-29", kFr, "20240229", "2024/02/29", true, true},
        {"French 3 completes the day at once", kFr, "2024023", "2024/02/03", true, true},
        {"and a following 0 is refused", kFr, "20240230", "2024/02/03", false, true},
        {"French 2023: 29 does not fit", kFr, "20230229", "2023/02/02", false, true},
        {"French 2000 is a leap year", kFr, "20000229", "2000/02/29", true, true},
        {"French years stop at 2099", kFr, "2100", "200A/MM/JJ", true, false},
        {"Backspace walks back and removes a digit", kEn, "12<", "1M/DD/YYYY", true, false},
        {"Backspace at the first sub-field is refused", kEn, "1<<", "MM/DD/YYYY", false, false},
        {"Backspace reopens a complete field", kFr, "20240229<", "2024/02/2J", true, false},
        {"Backspace clears a month's leading zero", kFr, "20240<", "2024/MM/JJ", true, false},
        {"letters are refused", kEn, "A", "MM/DD/YYYY", false, false},
    };
    // Each case builds a fresh field. French 2100 shows the year rule: 2 is taken, 1 is refused as
    // a second digit, and two 0s are taken, leaving 200A.
    for (const Case& c : cases) {
        CDateField field;
        EXPECT_EQ(Typed(field, c.form, c.keys), (Outcome{c.text, c.lastTaken, c.complete}))
            << c.name;
        // A complete field must hold a date that exists, such as 29 February only in a leap year
        // like 2024 or 2000.
        if (field.IsComplete()) {
            EXPECT_TRUE(field.IsRealDate()) << c.name;
        }
    }
}

// English times need the A or P letter to complete, typed as a letter or as keypad 2 for A and 7
// for P. Hour24 gives 12:30 A as 0, 12:30 P as 12 and 1:30 P as 13.
TEST(TimeField, KeySequences) {
    struct Case {
        const char* name;
        uint8_t form;
        const char* keys;
        const char* text;
        bool lastTaken;
        bool complete;
        // This is the 24-hour value the field reports after the keys, whether or not the field is
        // complete.
        int hour24;
    } const cases[] = {
        {"fresh English", kEn, "", "HH:MMA", false, false, 0},
        {"fresh French", kFr, "", "HH:MM", false, false, 0},
        {"1 then 3 goes to the minutes", kEn, "13", " 1:3MA", true, false, 1},
        {"9 completes the hour", kEn, "9", " 9:MMA", true, false, 9},
        {"English 0, 0 is refused at the second 0", kEn, "00", "0H:MMA", false, false, 0},
        {"English 01", kEn, "01", " 1:MMA", true, false, 1},
        {"English Enter on hour 0 is refused", kEn, "0\n", "0H:MMA", false, false, 0},
        {"English 12:30 AM", kEn, "1230A", "12:30A", true, true, 0},
        {"English 12:30 PM", kEn, "1230p", "12:30P", true, true, 12},
        {"English 1:30 PM by the keypad's 7", kEn, "1\n307", " 1:30P", true, true, 13},
        {"English 11:05 AM by the keypad's 2", kEn, "11052", "11:05A", true, true, 11},
        {"the letter refuses other keys", kEn, "1230x", "12:30A", false, false, 0},
        {"a first minute digit 6 completes", kEn, "16", " 1:06A", true, false, 1},
        {"English Enter closes the minutes", kEn, "15\na", " 1:05A", true, true, 1},
        {"French 0, 0 is hour 0", kFr, "00", " 0:MM", true, false, 0},
        {"French 24 is 2 and a minute 4", kFr, "24", " 2:4M", true, false, 2},
        {"French Enter after one minute digit", kFr, "24\n", " 2:4M", false, false, 2},
        {"French 12:30 is half past noon", kFr, "1230", "12:30", true, true, 12},
        {"French 23:59", kFr, "2359", "23:59", true, true, 23},
        {"French Enter closes any hour", kFr, "\n", " 0:MM", true, false, 0},
        {"French 6 completes the minutes", kFr, "176", "17:06", true, true, 17},
        {"Backspace walks back", kFr, "17<", "1H:MM", true, false, 1},
        {"Backspace reopens the minutes", kFr, "1730<", "17:3M", true, false, 17},
    };
    // A digit that cannot start the current sub-field passes on to the next one: French 24 is hour
    // 2 with minute 4, and a first minute digit of 6 becomes 06.
    for (const Case& c : cases) {
        CTimeField field;
        EXPECT_EQ(Typed(field, c.form, c.keys), (Outcome{c.text, c.lastTaken, c.complete}))
            << c.name;
        // Checked on incomplete fields too: 1 then 3 reports hour 1, and a fresh field reports 0.
        EXPECT_EQ(field.Hour24(), c.hour24) << c.name;
        if (field.IsComplete()) {
            // A complete time stays within hours 0..23 and minutes 0..59.
            EXPECT_LE(field.Hour24(), 23) << c.name;
            EXPECT_LE(field.minute, 59) << c.name;
        }
    }
}

}  // namespace

}  // namespace
}  // namespace date_time_fields_test
