// The panel manager's services to the screens: the build of the screen table, navigation with
// the rights check, redraw requests, the edit cursor, text and number entry and field drawing.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "panel/framework/menu_item_ex.h"
#include "panel/lcd_manager.h"
#include "panel/menu_tree.h"
#include "runtime/debug_print.h"

namespace {

// Fields of 16 or more columns are not drawn, and decimal text is cut to 15 characters.
constexpr int kFieldLimit = 16;
// For example, 429496728 × 10 + 9 = 4294967289 still fits in 32 bits.
constexpr uint32_t kNoWrapLimit = 429496728;  // the largest value a digit can follow
// A wrapping field whose maximum is at or above this edits digits as typed instead of dropping
// leading digits.
constexpr uint32_t kWrapAsTyped = 1000000000;

}  // namespace

// Appends one screen per row. Rows the factory cannot build are skipped, building stops at
// kMaxScreens, and a null table builds nothing.
void CLCD_Manager::build_menus(const MenuBuildRow* table, size_t rows) {
    for (size_t i = 0; i < rows && table != nullptr; ++i) {
        if (screenCount_ >= kMaxScreens) {
            DebugPrint("build_menus failed: insufficient storage\n");
            return;
        }
        CMenuItem* screen = class_factory::Create(table[i].classType, table[i].menuId, 0);
        if (screen == nullptr) {
            DebugPrint("build_menus failed to build type:%d, id:%d!\n", int(table[i].classType),
                       int(table[i].menuId));
            continue;
        }
        screens_[screenCount_++] = screen;
    }
}

// Runs after build_menus and links the screens from the menu tree tables. It returns 1 when the
// start screen, any referenced screen or a list screen that is not a CLCD_MenuItemEx is missing,
// but it still applies every other row; it returns 0 when all are found.
int CLCD_Manager::CommonMenuInit() {
    start_ = FindMenu(kStartScreenId);
    // A program without screens runs the manager alone.
    if (screenCount_ == 0) {
        return 0;
    }
    int result = start_ == nullptr ? 1 : 0;
    const auto find = [&](int id) {
        CMenuItem* screen = FindMenu(id);
        if (screen == nullptr) {
            result = 1;
        }
        return screen;
    };
    for (const MenuTreeRow& row : menu_tree::Rows()) {
        if (CMenuItem* screen = find(row.menuId)) {
            screen->englishTitle = row.english;
            screen->frenchTitle = row.french;
            screen->requiredRights = row.rights;
            screen->refreshPeriod = row.refresh;
        }
    }
    for (const MenuTreeSetting& setting : menu_tree::Settings()) {
        if (CMenuItem* screen = find(setting.menuId)) {
            screen->ApplySettings(setting.settings);
        }
    }
    for (const MenuTreeFooter& footer : menu_tree::Footers()) {
        if (auto* list = dynamic_cast<CLCD_MenuItemEx*>(find(footer.listId))) {
            list->footerEnglish = footer.english;
            list->footerFrench = footer.french;
        }
    }
    for (const MenuTreeParent& fixed : menu_tree::FixedParents()) {
        CMenuItem* child = find(fixed.child);
        CMenuItem* parent = find(fixed.parent);
        if (child != nullptr && parent != nullptr) {
            child->parent = parent;
        }
    }
    for (const MenuTreeList& entry : menu_tree::Lists()) {
        auto* list = dynamic_cast<CLCD_MenuItemEx*>(find(entry.listId));
        if (list == nullptr) {
            result = 1;
        }
        for (int32_t id : entry.children) {
            CMenuItem* child = find(id);
            if (list != nullptr && child != nullptr) {
                list->AddMenu(child);
            }
        }
    }
    return result;
}

// Id 0 with a from screen means that screen's parent, which may be null; otherwise the first
// screen with the id is returned.
CMenuItem* CLCD_Manager::FindMenu(int id, CMenuItem* from) const {
    if (id == 0 && from != nullptr) {
        return from->parent;
    }
    for (size_t i = 0; i < screenCount_; ++i) {
        if (screens_[i]->menuId == id) {
            return screens_[i];
        }
    }
    return nullptr;
}

// A screen needs every one of its required rights bits: required 0b0110 with rights 0b0100 masks
// to 0b0100, so access is denied. A denied user sees the insufficient-rights screen, whose parent
// becomes from. The old screen gets OnLeave before current_ changes, and resume sends kResume
// instead of calling Init.
int CLCD_Manager::GotoMenu(int id, CMenuItem* from, bool resume) {
    if (id < 0) {
        return 0;
    }
    CMenuItem* target = FindMenu(id, from);
    if (target == nullptr) {
        DebugPrint("failed to find the desired menu:%d!\n", id);
        return 0;
    }
    const bool allowed = (target->requiredRights & rights_) == target->requiredRights;
    CMenuItem* denied = allowed ? nullptr : FindMenu(CMenuItem::kInsufficientRightsId);
    if (!allowed && denied == nullptr) {
        // Without the insufficient-rights screen the user stays where they are.
        DebugPrint("failed to find the desired menu:%d!\n", CMenuItem::kInsufficientRightsId);
        return 0;
    }
    lastKeypadKey_ = kNoKeypadKey;
    // The run options screen returns to whichever screen opened it.
    if (id == kRunOptionsId) {
        target->parent = from;
    }
    if (from != nullptr) {
        from->OnLeave(this, id);
    }
    if (denied != nullptr) {
        target = denied;
        target->parent = from;
    }
    editCursorShown_ = 0;
    current_ = target;
    if (resume) {
        KeyEvent event = key::Make(key::kResume);
        target->HandleKey(this, &event);
    } else {
        target->Init(this);
    }
    target->OnEnter(this);
    RequestRedraw(CMenuItem::kRedrawFull);
    return 1;
}

// Levels only rise: none takes the requested level, a second request over partial makes it full,
// and full stays full.
void CLCD_Manager::RequestRedraw(int level) {
    if (redrawLevel_ == CMenuItem::kRedrawNone) {
        redrawLevel_ = uint8_t(level);
    } else if (redrawLevel_ == CMenuItem::kRedrawPartial) {
        redrawLevel_ = CMenuItem::kRedrawFull;
    }
}

void CLCD_Manager::SetEditCursor(bool shown, int row, int column) {
    editCursorShown_ = shown ? 1 : 0;
    MoveEditCursor(row, column);
}

// A negative row or column leaves that coordinate as it was.
void CLCD_Manager::MoveEditCursor(int row, int column) {
    if (row >= 0) {
        editCursorRow_ = row;
    }
    if (column >= 0) {
        editCursorColumn_ = column;
    }
}

// The length is searched only up to capacity-1. A delete removes the last character. A replacing
// key overwrites the last character ("ab" with c gives "ac") and skips the code range check. Other
// keys append codes 32..255 while there is room. Typing raises multiTapIndex, which KeypadKey
// reads.
int CLCD_Manager::EditText(char* text, size_t capacity, const KeyEvent* event) {
    if (text == nullptr || capacity == 0 || event == nullptr) {
        return 0;
    }
    size_t length = strnlen(text, capacity - 1);
    if (key::Deletes(*event)) {
        if (length == 0) {
            return 0;
        }
        text[length - 1] = '\0';
        RequestRedraw(CMenuItem::kRedrawPartial);
        return 1;
    }
    const uint16_t code = key::Code(*event);
    // A replacing key on empty text appends instead, which needs room for one character and the
    // terminator.
    if (key::Replaces(*event) && length > 0) {
        --length;
    } else if (key::Replaces(*event) ? capacity < 2
                                     : code < 32 || code > 255 || length >= capacity - 1) {
        return 0;
    }
    text[length] = char(code & 0xFF);
    text[length + 1] = '\0';
    ++multiTapIndex;
    RequestRedraw(CMenuItem::kRedrawPartial);
    return 1;
}

// A delete drops the last digit (123 becomes 12), and a non-digit returns 0. The new value is
// worked out in 64 bits.
int CLCD_Manager::EditNumber(uint32_t* value, uint32_t maximum, const KeyEvent* event, bool wrap) {
    if (value == nullptr || event == nullptr) {
        return 0;
    }
    if (key::Deletes(*event)) {
        *value /= 10;
        RequestRedraw(CMenuItem::kRedrawPartial);
        return 1;
    }
    const uint16_t code = key::Code(*event);
    if (code < '0' || code > '9') {
        return 0;
    }
    const uint64_t typed = uint64_t(*value) * 10 + (code - '0');
    // Without wrap, a digit that would pass the maximum (0 means none) leaves the value as it was
    // but still counts as handled: maximum 255 with 26 and 0 stays 26.
    if (!wrap) {
        if (*value <= kNoWrapLimit && (maximum == 0 || typed <= maximum)) {
            *value = uint32_t(typed);
            RequestRedraw(CMenuItem::kRedrawPartial);
        }
        return 1;
    }
    if (maximum >= kWrapAsTyped) {
        // As typed, while it fits the value.
        if (typed > UINT32_MAX) {
            return 1;
        }
        *value = uint32_t(typed);
    } else {
        // Leading digits go until it fits.
        uint64_t power = 1;
        while (power <= maximum) {
            power *= 10;
        }
        uint64_t kept = typed % power;
        while (kept > maximum) {
            power /= 10;
            kept %= power;
        }
        *value = uint32_t(kept);
    }
    RequestRedraw(CMenuItem::kRedrawPartial);
    return 1;
}

// Left-aligned and padded to width. The cursor goes after the last digit, but onto the digit for
// 0: 42 at column 5 puts it at 7, and 0 at 5.
void CLCD_Manager::DrawNumber(int row, int column, int32_t value, int width, bool placeCursor) {
    if (width >= kFieldLimit) {
        return;
    }
    char digits[16];
    const int count = std::snprintf(digits, sizeof digits, "%d", int(value));
    device_.PrintAt(row, column, "%-*s", width, digits);
    if (placeCursor) {
        MoveEditCursor(row, column + count - (value == 0 ? 1 : 0));
    }
}

// The field holds the integer digits, the point and the fraction digits. Before the point is
// typed, 12 shows "12 ." with the cursor two back, on the space. After it, a trailing space takes
// the cursor, and a fraction of up to 6 digits is zero-padded: 12, 5 and 3 digits gives "12.005 ".
void CLCD_Manager::DrawDecimal(int row, int column, int32_t integer, int integerDigits,
                               int32_t fraction, int fractionDigits, bool pointTyped,
                               bool placeCursor) {
    const int width = integerDigits + fractionDigits + 1;
    if (width >= kFieldLimit || width < 1) {
        return;
    }
    char text[48];
    int offset = 1;
    if (!pointTyped) {
        if (integerDigits == 0) {
            std::snprintf(text, sizeof text, " .");
        } else {
            std::snprintf(text, sizeof text, "%d .", int(integer));
        }
        offset = 2;
    } else if (fractionDigits == 0) {
        std::snprintf(text, sizeof text, "%d. ", int(integer));
    } else if (fractionDigits <= 6) {
        std::snprintf(text, sizeof text, "%d.%0*d ", int(integer), fractionDigits, int(fraction));
    } else {
        std::snprintf(text, sizeof text, "%d.%d ", int(integer), int(fraction));
    }
    text[kFieldLimit - 1] = '\0';
    const int length = int(std::strlen(text));
    device_.PrintAt(row, column, "%-*s", width, text);
    if (placeCursor) {
        MoveEditCursor(row, column + length - offset);
    }
}

// Wraps the text over rows of width columns and puts the cursor after the last shown character:
// width 10 with 13 characters gives row+1, column+3.
void CLCD_Manager::DrawTextBox(int row, int column, const char* text, int width, int rows,
                               bool placeCursor) {
    if (text == nullptr || width <= 0 || rows <= 0) {
        return;
    }
    const int length = int(std::strlen(text));
    const int n = std::min(width * rows, length);
    if (placeCursor) {
        MoveEditCursor(row + n / width, column + n % width);
    }
    for (int r = 0; r < rows; ++r) {
        // Each row pads to the full width with spaces, so rows after the text ends print blank.
        const int shown = std::min(width, int(std::strlen(text)));
        device_.PrintAt(row + r, column, "%.*s%*s", shown, text, width - shown, "");
        text += shown;
    }
}
