/*
 * Reads restriction strings by scanning for operator characters and reading the number after each.
 * CheckNumber needs every operator kind that appears to hold, except that an '=' that holds
 * accepts at once. CheckDecimal adds "<=", ">=", '!' and a '|' that turns the rule into any-of. A
 * null expression accepts any value.
 */
#include "panel/framework/wizard_restrictions.h"

#include <cctype>
#include <cstring>

namespace wizard_restrictions {

int32_t ReadNumber(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    while (std::isspace(static_cast<unsigned char>(*text)) != 0) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // As a 64-bit strtol, saturating, then cut to 32 bits as atoi does.
    uint64_t value = 0;
    constexpr uint64_t kMost = uint64_t(INT64_MAX);
    while (*text >= '0' && *text <= '9') {
        const uint64_t digit = uint64_t(*text - '0');
        value = value > (kMost - digit) / 10 ? kMost : value * 10 + digit;
        ++text;
    }
    // For example, "-5" gives 5, negated in 64 bits and cut to 32 bits, which is -5. Text with no
    // digits gives 0.
    return int32_t(uint32_t(negative ? 0 - value : value));
}

namespace {

// The number check over values of type T: unsigned for the wizards, signed where a wizard's
// terms may be negative.
template <typename T>
bool CheckNumberAs(const char* expression, T value) {
    if (expression == nullptr) {
        return true;
    }
    enum : unsigned { kLess = 1, kGreater = 2, kEqual = 4 };
    unsigned present = 0;
    unsigned holding = 0;
    const size_t length = strnlen(expression, kScanLimit);
    for (size_t i = 0; i < length; ++i) {
        unsigned kind = 0;
        switch (expression[i]) {
            case '<':
                kind = kLess;
                break;
            case '>':
                kind = kGreater;
                break;
            case '=':
                kind = kEqual;
                break;
            default:
                continue;
        }
        // For uint32_t, a negative term becomes a large unsigned bound.
        const T n = T(ReadNumber(expression + i + 1));
        const bool holds = kind == kLess ? value < n : kind == kGreater ? value > n : value == n;
        if (kind == kEqual && holds) {
            return true;
        }
        present |= kind;
        // A later term of the same kind overwrites an earlier one. For ">5<10", 7 holds both, so 3
        // == 3 and the result is true; 12 fails the '<' and gives false. "=3=4" accepts 4 at the
        // second '='.
        holding = holds ? holding | kind : holding & ~kind;
    }
    return present == holding;
}

}  // namespace

bool CheckNumber(const char* expression, uint32_t value) {
    return CheckNumberAs<uint32_t>(expression, value);
}

bool CheckNumberSigned(const char* expression, int64_t value) {
    return CheckNumberAs<int64_t>(expression, value);
}

bool CheckDecimal(const char* expression, uint32_t integerPart, uint32_t fractionPart) {
    if (expression == nullptr) {
        return true;
    }
    enum : unsigned {
        kLess = 1,
        kLessEqual = 2,
        kEqual = 4,
        kNotEqual = 8,
        kGreater = 16,
        kGreaterEqual = 32
    };
    const size_t length = strnlen(expression, kScanLimit);
    const bool anyOf = std::memchr(expression, '|', length) != nullptr;
    unsigned present = 0;
    unsigned holding = 0;
    bool anyHolds = false;
    for (size_t i = 0; i < length; ++i) {
        unsigned kind = 0;
        const char c = expression[i];
        // Only the character right after the operator joins it, so "< =5" counts as '<' followed
        // by a separate '='.
        const bool withEqual = i + 1 < length && expression[i + 1] == '=';
        switch (c) {
            case '<':
                kind = withEqual ? kLessEqual : kLess;
                break;
            case '>':
                kind = withEqual ? kGreaterEqual : kGreater;
                break;
            case '=':
                kind = kEqual;
                break;
            case '!':
                kind = kNotEqual;
                break;
            default:
                continue;
        }
        if (kind == kLessEqual || kind == kGreaterEqual) {
            // The '=' is skipped so it is not read again as its own equality term.
            ++i;  // the operator's '='
        }
        const uint32_t n = uint32_t(ReadNumber(expression + i + 1));
        bool holds = false;
        switch (kind) {
            case kLess:
                holds = integerPart < n;
                break;
            case kLessEqual:
                // Only this test looks at the fraction: "<=5" accepts 5.0 but rejects 5.3. ">=5"
                // accepts 5.3, and "<5" rejects 5.1 but accepts 4.9.
                holds = integerPart < n || (integerPart == n && fractionPart == 0);
                break;
            case kEqual:
                holds = integerPart == n;
                break;
            case kNotEqual:
                holds = integerPart != n;
                break;
            case kGreater:
                holds = integerPart > n;
                break;
            default:
                holds = integerPart >= n;
                break;
        }
        present |= kind;
        holding = holds ? holding | kind : holding & ~kind;
        anyHolds = anyHolds || holds;
    }
    if (anyOf) {
        // With '|', one holding term is enough; an expression with no operators still accepts.
        return present == 0 || anyHolds;
    }
    return present == holding;
}

}  // namespace wizard_restrictions
