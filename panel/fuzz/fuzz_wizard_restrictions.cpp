// Random restriction expressions and values into the wizards' two checks: no read past the
// expression (the sanitizers watch), the same answer twice, and the answers that follow from
// the expression's form: a null expression and one without terms accept every value, a number
// equal to one of its =N terms is valid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "panel/framework/wizard_restrictions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) {
        return 0;
    }
    uint32_t value = 0;
    uint32_t fraction = 0;
    std::memcpy(&value, data, 4);
    std::memcpy(&fraction, data + 4, 4);
    // The expression exactly as long as the input, with no terminator beyond it.
    const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);
    const char* expression = text.c_str();
    const bool number = wizard_restrictions::CheckNumber(expression, value);
    const bool decimal = wizard_restrictions::CheckDecimal(expression, value, fraction);
    if (number != wizard_restrictions::CheckNumber(expression, value) ||
        decimal != wizard_restrictions::CheckDecimal(expression, value, fraction)) {
        std::abort();
    }
    if (!wizard_restrictions::CheckNumber(nullptr, value) ||
        !wizard_restrictions::CheckDecimal(nullptr, value, fraction)) {
        std::abort();
    }
    const size_t scanned = strnlen(expression, wizard_restrictions::kScanLimit);
    if (std::strcspn(expression, "<>=!") >= scanned && (!number || !decimal)) {
        std::abort();
    }
    const std::string equal = "=" + std::to_string(value);
    if (!wizard_restrictions::CheckNumber(equal.c_str(), value)) {
        std::abort();
    }
    return 0;
}
