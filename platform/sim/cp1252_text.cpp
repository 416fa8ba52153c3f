/*
 * Converts between UTF-8 and Windows-1252. Code points below 0x80 and 0xA0-0xFF keep their values
 * as bytes, and kHigh gives the code points of 0x80-0x9F. Utf8ToCp1252 walks the input with
 * NextCodePoint and looks each code point up, while Cp1252ToUtf8 goes the other way through
 * AppendUtf8.
 */
#include "platform/sim/cp1252_text.h"

namespace sim {
namespace {

// Code points of 0x80..0x9F (0: unassigned).
constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one UTF-8 character at text[*at]; false when malformed.
bool NextCodePoint(const std::string& text, size_t* at, uint32_t* codePoint) {
    // Bytes are read as unsigned so the mask tests work where char is signed.
    const auto byte = [&](size_t i) { return uint8_t(text[i]); };
    const uint8_t lead = byte(*at);
    size_t extra = 0;
    uint32_t value = 0;
    if (lead < 0x80) {
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else {
        return false;
    }
    // The last continuation byte is at *at + extra and must lie inside the text; on any failure
    // *at is left unchanged.
    if (*at + extra >= text.size()) {
        return false;
    }
    for (size_t i = 1; i <= extra; ++i) {
        const uint8_t next = byte(*at + i);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        // Each continuation byte adds six bits. For E2 82 AC the value goes 0x2, then 0x82, then
        // 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    *at += extra + 1;
    *codePoint = value;
    return true;
}

}  // namespace

// The shortest form is chosen by range. For example, 0xE9 is below 0x800, so it becomes C3 A9.
void AppendUtf8(uint32_t codePoint, std::string* out) {
    if (codePoint < 0x80) {
        out->push_back(char(codePoint));
    } else if (codePoint < 0x800) {
        out->push_back(char(0xC0 | (codePoint >> 6)));
        out->push_back(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out->push_back(char(0xE0 | (codePoint >> 12)));
        out->push_back(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(char(0x80 | (codePoint & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (codePoint >> 18)));
        out->push_back(char(0x80 | ((codePoint >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(char(0x80 | (codePoint & 0x3F)));
    }
}

bool Utf8ToCp1252(const std::string& utf8, std::string* out, std::string* bad) {
    out->clear();
    size_t at = 0;
    while (at < utf8.size()) {
        const size_t start = at;
        uint32_t codePoint = 0;
        if (!NextCodePoint(utf8, &at, &codePoint)) {
            // For a malformed sequence only the lead byte is reported, since the sequence's length
            // is not known.
            if (bad != nullptr) {
                *bad = utf8.substr(start, 1);
            }
            return false;
        }
        int byte = -1;
        // Code points 0x80-0x9F match no kHigh entry, since every nonzero entry lies above 0xFF,
        // so they are refused.
        if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
            byte = int(codePoint);
        } else {
            for (int i = 0; i < 32; ++i) {
                if (kHigh[i] != 0 && kHigh[i] == codePoint) {
                    byte = 0x80 + i;
                }
            }
        }
        if (byte < 0) {
            if (bad != nullptr) {
                *bad = utf8.substr(start, at - start);
            }
            return false;
        }
        out->push_back(char(byte));
    }
    return true;
}

std::string Cp1252ToUtf8(uint8_t byte) {
    std::string text;
    if (byte >= 0x80 && byte <= 0x9F) {
        if (kHigh[byte - 0x80] == 0) {
            return "?";
        }
        AppendUtf8(kHigh[byte - 0x80], &text);
    } else {
        AppendUtf8(byte, &text);
    }
    return text;
}

}  // namespace sim
