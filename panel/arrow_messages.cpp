/*
 * Builds the MULTI text of an arrow key: an opening [pt6o0] tag, then one graphic tag per page
 * from the key's row of names. [np] goes before each page after the first, and each name gets the
 * bitmap suffix chosen by sign type. Pieces are written one by one with snprintf; if one does not
 * fit, the output is emptied and the result is 0.
 */
#include "panel/arrow_messages.h"

#include <cstdio>

namespace {

struct ArrowPages {
    const char* names[4];
    int count;
};

const ArrowPages kPages[kArrowMessageKeys] = {
    {{"ChevronLeft3", "Blank", "ChevronLeft1", "ChevronLeft2"}, 4},
    {{"ChevronRight3", "Blank", "ChevronRight1", "ChevronRight2"}, 4},
    {{"ArrowLeft3", "Blank", "ArrowLeft1", "ArrowLeft2"}, 4},
    {{"ArrowRight3", "Blank", "ArrowRight1", "ArrowRight2"}, 4},
    {{"ArrowDouble3", "Blank", "ArrowDouble1", "ArrowDouble2"}, 4},
    {{"ArrowDouble3", "Blank"}, 2},
    {{"ArrowLeft3", "Blank"}, 2},
    {{"ArrowRight3", "Blank"}, 2},
};

// Character-matrix signs, fixed or portable.
bool CharacterMatrix(uint32_t signType) {
    return signType == 4 || signType == 0x84;
}

}  // namespace

// Key 5 on sign type 4 gives
// [pt6o0][ms47,g,0,0,ArrowDouble3_21x40.bmp][np][ms47,g,0,0,Blank_21x40.bmp], which is 7 + 35 + 32
// = 74 characters, so the capacity must be at least 75.
size_t ArrowMessageText(int key, uint32_t signType, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    out[0] = '\0';
    if (key < 0 || key >= kArrowMessageKeys) {
        return 0;
    }
    const char* suffix = CharacterMatrix(signType) ? "_21x40.bmp" : "_27x48.bmp";
    const ArrowPages& pages = kPages[key];
    size_t used = 0;
    int n = std::snprintf(out, capacity, "[pt6o0]");
    // used grows only by pieces that fitted. n holds the latest piece's length and is checked both
    // here and after the loop.
    for (int page = 0; n >= 0 && size_t(n) < capacity - used && page < pages.count; ++page) {
        used += size_t(n);
        n = std::snprintf(out + used, capacity - used, "%s[ms47,g,0,0,%s%s]",
                          page == 0 ? "" : "[np]", pages.names[page], suffix);
    }
    // A negative n, or a piece that filled the remaining space, means truncation; the partial text
    // is then cleared.
    if (n < 0 || size_t(n) >= capacity - used) {
        out[0] = '\0';
        return 0;
    }
    return used + size_t(n);
}
