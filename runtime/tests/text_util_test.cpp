// Text utilities compare without case, replace, fold and parse within the lengths they are given.
#include "runtime/text_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace text_util_test {
namespace {

TEST(TextUtil, CaseInsensitiveCompare) {
    EXPECT_EQ(StrCaseCmp("Hello", "hELLO"), 0);
    EXPECT_LT(StrCaseCmp("abc", "ABD"), 0);
    // The result is the difference of the first unequal bytes: 'c' against the terminator of the
    // shorter text gives 'c'.
    EXPECT_EQ(StrCaseCmp("abc", "ab"), 'c');
    // '[' and '{' are the same distance apart as an upper and lower case letter, yet they are
    // compared raw.
    EXPECT_EQ(StrCaseCmp("[", "{"), '[' - '{') << "only A-Z are folded";

    // The first 9 bytes match once folded, so anything the longer text holds past n does not
    // count.
    EXPECT_EQ(StrNCaseCmp("MS47,Name", "ms47,nAME,x", 9), 0);
    // Unlike StrCaseCmp, the bounded compare returns only -1, 0 or 1, never the byte difference.
    EXPECT_EQ(StrNCaseCmp("abc", "ABD", 3), -1);
    EXPECT_EQ(StrNCaseCmp("abd", "ABC", 3), 1);
    EXPECT_EQ(StrNCaseCmp("abc", "abd", 2), 0);
    // With n of 0 nothing is compared and the texts count as equal.
    EXPECT_EQ(StrNCaseCmp("a", "b", 0), 0);
}

TEST(TextUtil, StrNCaseCmpStopsAtTheEndOfTheShorterText) {
    // Both texts end inside n: the compare must not read the bytes behind either terminator.
    char* a = new char[3]{'a', 'b', '\0'};
    char* b = new char[3]{'A', 'B', '\0'};
    EXPECT_EQ(StrNCaseCmp(a, b, 100), 0);
    char* shorter = new char[2]{'a', '\0'};
    // The shorter text's terminator meets 'B' and sorts below it, giving -1; swapping the
    // arguments gives 1.
    EXPECT_EQ(StrNCaseCmp(shorter, b, 100), -1);
    EXPECT_EQ(StrNCaseCmp(b, shorter, 100), 1);
    delete[] a;
    delete[] b;
    delete[] shorter;
}

TEST(TextUtil, StrToLowerFoldsOnlyTheGivenLength) {
    char text[] = "ABC-DEF";
    // Length 5 covers "ABC-D", so the 'D' folds and "EF" keeps its case.
    StrToLower(text, 5);
    EXPECT_STREQ(text, "abc-dEF");
}

TEST(TextUtil, StrReplaceAll) {
    char out[32];
    // The result is 1 when at least one match was replaced (two in "aXaXa" still give 1) and 0
    // when the input was copied unchanged.
    EXPECT_EQ(StrReplaceAll("one\ntwo", "\n", "\r\n", out, sizeof out), 1);
    EXPECT_STREQ(out, "one\r\ntwo");
    EXPECT_EQ(StrReplaceAll("one two", "\n", "\r\n", out, sizeof out), 0);
    EXPECT_STREQ(out, "one two");
    EXPECT_EQ(StrReplaceAll("aXaXa", "X", "", out, sizeof out), 1);
    EXPECT_STREQ(out, "aaa");
    // An empty pattern gives -3 and a null input or replacement gives -2; neither of these cases
    // is counted as a replacement.
    EXPECT_EQ(StrReplaceAll("abc", "", "x", out, sizeof out), -3);
    EXPECT_EQ(StrReplaceAll(nullptr, "a", "x", out, sizeof out), -2);
    EXPECT_EQ(StrReplaceAll("abc", "a", nullptr, out, sizeof out), -2);
}

TEST(TextUtil, StrReplaceAllNeedsRoomForTheTerminator) {
    char out[8];
    std::memset(out, 'z', sizeof out);
    // "a\r\nb\r\nc" is 7 characters plus the terminator, so a size of 7 gives -1 and leaves out as
    // an empty string.
    EXPECT_EQ(StrReplaceAll("a\nb\nc", "\n", "\r\n", out, 7), -1);  // needs 8 bytes
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[7], 'z') << "nothing written beyond the given size";
    EXPECT_EQ(StrReplaceAll("a\nb\nc", "\n", "\r\n", out, 8), 1);
    EXPECT_STREQ(out, "a\r\nb\r\nc");
    // A size of 0 fails even for empty input, because there is no room for the terminator.
    EXPECT_EQ(StrReplaceAll("", "\n", "x", out, 0), -1);
}

TEST(TextUtil, HexValues) {
    EXPECT_EQ(HexDigitValue('7'), 7u);
    EXPECT_EQ(HexDigitValue('b'), 11u);
    EXPECT_EQ(HexDigitValue('F'), 15u);
    // A character that is not a hex digit yields 0 rather than an error.
    EXPECT_EQ(HexDigitValue('g'), 0u);
    EXPECT_EQ(HexStringToUint("1A2b"), 0x1A2Bu);
    // "0x10" is read as the digits 0, 0, 1, 0, which gives 0x10.
    EXPECT_EQ(HexStringToUint("0x10"), 0x010u) << "no prefix: x adds 0";
    EXPECT_EQ(HexStringToUint("DEADBEEF"), 0xDEADBEEFu);
    EXPECT_EQ(HexStringToUint(nullptr), 0u);
}

TEST(TextUtil, ParseDecimalList) {
    uint32_t values[4];
    size_t count = 0;
    // Length 9 covers the whole text, and commas, semicolons and spaces all separate values.
    EXPECT_EQ(ParseDecimalList("10, 20;30", 9, values, 4, &count), kParseOk);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(values[0], 10u);
    EXPECT_EQ(values[2], 30u);
    // Slots past count are set to 0 even though the array started out uninitialised.
    EXPECT_EQ(values[3], 0u);
    EXPECT_EQ(ParseDecimalList("10,20,30", 8, values, 2, &count), kParseTooMany);
    EXPECT_EQ(ParseDecimalList(nullptr, 8, values, 2, &count), kParseMissingArgument);
    EXPECT_EQ(ParseDecimalList("1", 1, nullptr, 2, &count), kParseMissingArgument);
}

TEST(TextUtil, ParseDecimalListStopsDigitRunsAtTheLength) {
    uint32_t values[2];
    size_t count = 0;
    // The run "12345" starts before the length of 3 but only "12" lies inside it.
    EXPECT_EQ(ParseDecimalList("7,12345", 4, values, 2, &count), kParseOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values[1], 12u);
    EXPECT_EQ(ParseDecimalList("99999999999", 11, values, 2, &count), kParseOk);
    // 99999999999 is above 4294967295, so it is clamped to the largest 32-bit value.
    EXPECT_EQ(values[0], 0xFFFFFFFFu) << "values beyond 32 bits saturate";
    EXPECT_EQ(ParseDecimalList("5", 100, values, 2, &count), kParseOk) << "stops at the terminator";
    EXPECT_EQ(count, 1u);
}

TEST(TextUtil, LeapYears) {
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_TRUE(IsLeapYear(2000));
    // 1900 divides by 100 but not by 400, so it is not a leap year; 2000 divides by 400, so it is.
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
}

}  // namespace
}  // namespace text_util_test
