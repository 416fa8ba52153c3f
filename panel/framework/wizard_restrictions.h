#pragma once
// The two restriction checks of the wizards' number entries.
//
// Number items: terms <N, >N and =N (N read as atoi reads it, after the sign), anything else
// separates. A value equal to an =N term is valid at once; otherwise every kind of term present
// must hold (the last term of a kind counts), so an expression with =N terms takes only those
// values. No <= or >=: "<=12" reads as <0 then =12.
//
// Decimal items (integer part i, fraction part f): terms <N, <=N (i < N, or i = N and f = 0),
// =N, !N (i differs), >N, >=N; '&' and anything else separate; a '|' anywhere makes the
// expression any-of (at least one term holds; without terms valid) instead of all-of (every
// kind present holds, the last term of a kind counts).
//
// Both scan at most 100 characters; comparisons are unsigned; a null expression accepts all.

#include <cstdint>

namespace wizard_restrictions {

inline constexpr int kScanLimit = 100;

// atoi as the C library's reads: a 64-bit number, saturating, cut to its low 32 bits.
int32_t ReadNumber(const char* text);

bool CheckNumber(const char* expression, uint32_t value);
// The same with signed comparisons, so that a term below 0 (">-1") holds for 0.
bool CheckNumberSigned(const char* expression, int64_t value);
bool CheckDecimal(const char* expression, uint32_t integerPart, uint32_t fractionPart);

}  // namespace wizard_restrictions
