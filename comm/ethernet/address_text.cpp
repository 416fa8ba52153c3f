/*
 * Parses address text by hand, one part at a time, rejecting any character other than the expected
 * digits and separators.
 */
#include "comm/ethernet/address_text.h"

bool ParseDottedQuad(const char* text, uint32_t* address) {
    if (text == nullptr) {
        return false;
    }
    uint32_t result = 0;
    for (int part = 0; part < 4; ++part) {
        if (*text < '0' || *text > '9') {
            return false;
        }
        uint32_t n = 0;
        int digits = 0;
        // At most four digits are read; the checks below then reject "1234" by digit count and
        // "256" by value, while "010" passes as 10.
        while (*text >= '0' && *text <= '9' && digits < 4) {
            n = n * 10 + uint32_t(*text++ - '0');
            ++digits;
        }
        if (n > 255 || digits > 3 || *text != (part == 3 ? '\0' : '.')) {
            return false;
        }
        if (part < 3) {
            ++text;
        }
        result = result << 8 | n;
    }
    *address = result;
    return true;
}

bool ParseMacAddress(const char* text, uint8_t mac[6]) {
    if (text == nullptr) {
        return false;
    }
    for (int part = 0; part < 6; ++part) {
        unsigned n = 0;
        int digits = 0;
        // Reads up to two hex digits; a third makes the separator check fail, and single digits
        // pass, as in "2:0:5e:10:20:30".
        for (;; ++text, ++digits) {
            const char c = *text;
            const int v = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (v < 0 || digits >= 2) {
                break;
            }
            n = n * 16 + unsigned(v);
        }
        if (digits == 0 || *text != (part == 5 ? '\0' : ':')) {
            return false;
        }
        if (part < 5) {
            ++text;
        }
        mac[part] = uint8_t(n);
    }
    return true;
}
