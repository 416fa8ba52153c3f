/*
 * Decides whether a new community name clashes with a stored one by mapping each character to the
 * first character of its keypad group and comparing group by group; IsPasswordUnique tests against
 * the admin name and each user row.
 */
#include "panel/screens/status/password_rules.h"

#include <cstring>

#include "panel/framework/menu_item.h"
#include "store/object_ids.h"

namespace {

// A character belongs to the group whose text holds it and is represented by its first one.
constexpr const char* kKeyGroups[] = {
    "1&.%*+-\\@:$^?~#()", "2abcABC", "3defDEF",   "4ghiGHI", "5jklJKL", "6mnoMNO",
    "7pqrsPQRS",          "8tuvTUV", "9wxyzWXZY", "0 ",
};

char KeyGroup(char c) {
    // strchr finds the terminator when asked for '\0', so without this check '\0' would fall into
    // the first group.
    if (c == '\0') {
        return 0;
    }
    for (const char* group : kKeyGroups) {
        if (std::strchr(group, c) != nullptr) {
            return group[0];
        }
    }
    // Characters in no group all map to 0, so any two of them count as the same.
    return 0;
}

bool SameAsStored(const char* text, const DbObject& object, uint32_t row) {
    uint32_t length = 0;
    const char* stored = CMenuItem::Store().GetText(object, &length, row);
    return SameKeyGroups(text, stored) != 0;
}

}  // namespace

int SameKeyGroups(const char* a, const char* b) {
    if (a == nullptr || b == nullptr || std::strlen(a) != std::strlen(b)) {
        return 0;
    }
    // Example: "cab" and "ABC" match, since each letter maps to '2'.
    for (; *a != '\0'; ++a, ++b) {
        if (KeyGroup(*a) != KeyGroup(*b)) {
            return 0;
        }
    }
    return 1;
}

int IsPasswordUnique(const char* text) {
    if (SameAsStored(text, dbo::communityNameAdmin, 0)) {
        return 0;
    }
    for (uint32_t i = 0; i < dbo::communityNameUser.rows; ++i) {
        if (SameAsStored(text, dbo::communityNameUser, i)) {
            return 0;
        }
    }
    return 1;
}
