/*
 * Runs a multi-step dialogue over an array of WizardItem pointers owned by the concrete wizard,
 * showing only the item at current_. HandleKey dispatches on the current item's type. A passing
 * Enter, or a menu screen's kDone outcome, goes through AcceptItem. AcceptItem picks the next
 * index, records the origin for PreviousItem, runs the leave and enter hooks, and resets page and
 * edit state. When no next item exists, the wizard calls Commit and returns to its parent.
 * DrawSelections sets choiceCount_ and drawnCount_, so choice keys act on what the last draw
 * counted.
 */
#include "panel/framework/simple_wizard_base.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "panel/framework/page_arrows.h"
#include "panel/framework/panel_host.h"
#include "panel/framework/simple_wizard_base_menu.h"
#include "panel/framework/wizard_restrictions.h"
#include "panel/link/lcd.h"
#include "runtime/debug_print.h"
#include "store/object_ids.h"

namespace {

// A typed number of more digits than a u32 holds is not counted.
constexpr uint8_t kMaxDigits = 10;
// Choices never go past this row, and PerPage sizes pages to fit it.
constexpr int kLastRow = 8;
// IsChoiceFree compares against peripheral slots 0 to 254 of the store.
constexpr uint32_t kPeripheralSlots = 255;

bool IsDigit(uint16_t k) {
    return k >= '0' && k <= '9';
}

// The digit was appended to the value (not refused by the editor).
bool DigitTaken(uint32_t before, uint32_t after, uint16_t k) {
    // The products are formed in 64 bits so a large value cannot wrap into a false match. Before
    // 12 and key '3' give true only if after is 123; if the editor left 12 unchanged, the result
    // is false.
    return uint64_t(after) == uint64_t(before) * 10 + (k - '0');
}

}  // namespace

const char* WizardItem::Choice(uint32_t at, bool inFrench) const {
    if (choices == nullptr) {
        return nullptr;
    }
    // The caller must keep at inside the null-terminated list; choices is indexed without a bound.
    const char* english = choices[at];
    // French is used only when an English entry exists at that index and the French table has its
    // own entry there; otherwise the English text is returned.
    if (inFrench && choicesFrench != nullptr && english != nullptr &&
        choicesFrench[at] != nullptr) {
        return choicesFrench[at];
    }
    return english;
}

// Restarts at the first item with no page or edit state, and calls Init on each menu item's
// screen. Decimal items lose their typing position and digit counts but keep integerPart and
// fractionPart. Number items keep value, so a value set by the wizard is still shown.
void CLCD_SimpleWizardBase::Init(PanelHost* manager) {
    current_ = 0;
    choiceCount_ = 0;
    page_ = 0;
    drawnCount_ = 0;
    edited_ = 0;
    for (uint32_t i = 0; i < itemCount_; ++i) {
        WizardItem* item = items_[i];
        if (item->type == WizardItem::kMenu && item->menu != nullptr) {
            item->menu->Init(manager);
        } else if (item->type == WizardItem::kDecimal) {
            item->inFraction = 0;
            item->integerDigits = 0;
            item->fractionDigits = 0;
        }
    }
}

int CLCD_SimpleWizardBase::AddItem(WizardItem* item) {
    if (item == nullptr || itemCount_ >= kMaxItems) {
        DebugPrint("Error: wizard item refused, %u items held\n", unsigned(itemCount_));
        return 0;
    }
    // The index fits in 8 bits because at most 110 items are held.
    item->index = uint8_t(itemCount_);
    items_[itemCount_++] = item;
    return 1;
}

void CLCD_SimpleWizardBase::RemoveItem(WizardItem* item) {
    for (uint32_t i = 0; i < itemCount_; ++i) {
        if (items_[i] != item) {
            continue;
        }
        item->index = 0;
        // Later items shift down one slot. Their stored index, and any previousIndex that names
        // them, are not renumbered.
        std::copy(items_ + i + 1, items_ + itemCount_, items_ + i);
        items_[--itemCount_] = nullptr;
        // Only an index that now falls past the end is pulled back. For example, with 3 items,
        // current 2 and one item removed, current becomes 1.
        if (current_ >= itemCount_ && current_ > 0) {
            current_ = itemCount_ == 0 ? 0 : itemCount_ - 1;
        }
        return;
    }
}

int CLCD_SimpleWizardBase::HasItem(const WizardItem* item) const {
    if (item == nullptr) {
        return 0;
    }
    // The whole array is searched, but slots past itemCount_ are null and item is not, so they
    // never match.
    return std::find(items_, items_ + kMaxItems, item) != items_ + kMaxItems ? 1 : 0;
}

int CLCD_SimpleWizardBase::NextItem(PanelHost* /*manager*/, WizardItem* /*item*/, uint32_t* index) {
    // Steps forward by one. With 4 items at index 3, 4 < 4 fails and 0 is returned, so accepting
    // the last item reports that none is left.
    if (*index + 1 < itemCount_) {
        ++*index;
        return 1;
    }
    return 0;
}

void CLCD_SimpleWizardBase::OnItemEnter(PanelHost* manager, WizardItem* item) {
    if (item->type == WizardItem::kMenu && item->menu != nullptr) {
        item->menu->OnEnter(manager);
    }
}

void CLCD_SimpleWizardBase::OnItemLeave(PanelHost* manager, WizardItem* item) {
    if (item->type == WizardItem::kMenu && item->menu != nullptr) {
        item->menu->OnLeave(manager, menuId);
    }
}

int CLCD_SimpleWizardBase::AcceptItem(PanelHost* manager) {
    if (itemCount_ == 0 || current_ >= itemCount_) {
        return 0;
    }
    const uint32_t old = current_;
    WizardItem* item = items_[old];
    uint32_t index = old;
    // The item's own hook, when set, replaces the linear step and may jump to any index.
    const int moved =
        item->nextItem ? item->nextItem(item, &index) : NextItem(manager, item, &index);
    // A hook that names no held item chose none.
    if (moved == 0 || index >= itemCount_) {
        return 0;
    }
    // The new item is entered before the old one is left. The new item records the old index, so
    // Esc later returns along the path actually taken even when a hook skipped items.
    current_ = index;
    OnItemEnter(manager, items_[index]);
    items_[index]->previousIndex = uint8_t(old);
    OnItemLeave(manager, item);
    // Moved runs last so the new item starts on page 0 and its first digit replaces the shown
    // value.
    Moved(manager);
    return 1;
}

int CLCD_SimpleWizardBase::PreviousItem(PanelHost* manager) {
    // Returns 0 at index 0, so HandleKey passes Esc to the item's own handler instead.
    if (current_ == 0 || current_ >= itemCount_) {
        return 0;
    }
    WizardItem* item = items_[current_];
    // An item never reached through AcceptItem keeps the default previousIndex of 0, so Esc sends
    // it to the first item.
    const uint32_t previous = item->previousIndex;
    if (previous >= itemCount_) {
        return 0;
    }
    OnItemLeave(manager, item);
    current_ = previous;
    OnItemEnter(manager, items_[previous]);
    Moved(manager);
    return 1;
}

void CLCD_SimpleWizardBase::Moved(PanelHost* manager) {
    manager->SetEditCursor(false, -1, -1);
    manager->RequestRedraw(kRedrawFull);
    page_ = 0;
    edited_ = 0;
}

void CLCD_SimpleWizardBase::Finish(PanelHost* manager) {
    Commit(manager);
    manager->GotoMenu(0, this, true);
}

void CLCD_SimpleWizardBase::Leave(PanelHost* manager) {
    manager->GotoMenu(0, this, true);
}

int CLCD_SimpleWizardBase::CheckRestrictions(const WizardItem* item) const {
    // Checks the unsigned value against the restriction; a null restriction accepts any value.
    return wizard_restrictions::CheckNumber(item->restriction, item->value) ? 1 : 0;
}

int CLCD_SimpleWizardBase::ValidateItem(WizardItem* item) {
    // Only the integer part is compared, except that the "<=" test also needs a zero fraction at
    // the bound.
    return wizard_restrictions::CheckDecimal(item->restriction, item->integerPart,
                                             item->fractionPart)
               ? 1
               : 0;
}

int CLCD_SimpleWizardBase::IsChoiceFree(const WizardItem* item, uint32_t choice) const {
    if (item == nullptr || item->tags == nullptr || choice >= kMaxChoices) {
        return 1;
    }
    const char* tag = item->tags[choice];
    if (tag == nullptr) {
        return 1;
    }
    // Each '?' overwrites id, so the last one in the tag wins. For example, "x?12" gives id 12. A
    // tag with no '?' or no digits leaves 0, which means free.
    int32_t id = 0;
    const size_t length = strnlen(tag, wizard_restrictions::kScanLimit);
    for (size_t i = 0; i < length; ++i) {
        if (tag[i] == '?') {
            id = wizard_restrictions::ReadNumber(tag + i + 1);
        }
    }
    if (id == 0) {
        return 1;
    }
    for (uint32_t slot = 0; slot < kPeripheralSlots; ++slot) {
        // The choice is taken when any of the 255 slots holds that id. A negative id is compared
        // as its unsigned form.
        if (CMenuItem::Store().Get(dbo::brenPeripheralID, slot) == uint32_t(id)) {
            return 0;
        }
    }
    return 1;
}

uint32_t CLCD_SimpleWizardBase::PerPage(const WizardItem* item) {
    // The rows from firstRow through kLastRow. Offset 0 gives first row 2 and 7 rows, so perPage 6
    // stays 6 and perPage 9 becomes 7. Offset 10 gives -3 rows, and the upper bound is raised to
    // 1.
    const int rows = kLastRow - (int(item->firstRowOffset) + 2) + 1;
    return uint32_t(std::clamp(int(item->perPage), 1, std::max(rows, 1)));
}

uint32_t CLCD_SimpleWizardBase::LastPage(const WizardItem* item) const {
    // For example, 13 choices at 6 per page give (13 - 1) / 6 = 2, so pages 0 to 2. choiceCount_
    // is the count from the last DrawSelections.
    return choiceCount_ == 0 ? 0 : (choiceCount_ - 1) / PerPage(item);
}

int CLCD_SimpleWizardBase::HandleKey(PanelHost* manager, KeyEvent* event) {
    WizardItem* item = CurrentItem();
    if (item == nullptr) {
        return 0;
    }
    // Menu items are excluded so their screen sees Esc first; HandleMenu goes back only when the
    // screen does not consume it.
    if (key::Code(*event) == key::kEscape && item->type != WizardItem::kMenu &&
        PreviousItem(manager) != 0) {
        return 1;
    }
    switch (item->type) {
        case WizardItem::kNumber:
            return HandleNumber(manager, item, event);
        case WizardItem::kDecimal:
            return HandleDecimal(manager, item, event);
        case WizardItem::kText:
            return HandleText(manager, item, event);
        case WizardItem::kChoice:
            return HandleChoice(manager, item, event);
        case WizardItem::kMenu:
            return HandleMenu(manager, item, event);
        default:
            return 0;
    }
}

int CLCD_SimpleWizardBase::HandleNumber(PanelHost* manager, WizardItem* item, KeyEvent* event) {
    // The first digit typed after reaching the item clears the shown value, so it replaces the
    // value instead of appending to it. Non-digit edits keep the value.
    if (edited_ == 0 && IsDigit(key::Code(*event))) {
        item->value = 0;
    }
    if (manager->EditNumber(&item->value, 0, event, false) != 0) {
        edited_ = 1;
        return 1;
    }
    if (key::Code(*event) != key::kEnter) {
        return 0;
    }
    // A value that fails its restriction keeps the wizard on the item, but the key still counts as
    // handled.
    if (CheckRestrictions(item) != 0 && AcceptItem(manager) == 0) {
        Finish(manager);
    }
    return 1;
}

int CLCD_SimpleWizardBase::HandleDecimal(PanelHost* manager, WizardItem* item, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    if (item->inFraction == 0) {
        const uint32_t before = item->integerPart;
        if (manager->EditNumber(&item->integerPart, 0, event, false) != 0) {
            if (IsDigit(k)) {
                // A digit is counted only when it was actually appended, up to 10. Typing '0' into
                // 0 also counts, so "0" shows one digit.
                if (DigitTaken(before, item->integerPart, k) && item->integerDigits < kMaxDigits) {
                    ++item->integerDigits;
                }
            } else {
                // Any other key the editor consumed, such as a Backspace, removes one counted
                // digit. A part that drops to 0 has no digits left; for example, 12 with 2 digits
                // becomes 1 with 1 digit.
                if (item->integerDigits > 0) {
                    --item->integerDigits;
                }
                if (item->integerPart == 0) {
                    item->integerDigits = 0;
                }
            }
            return 1;
        }
        // Enter is taken here, so from the integer part it only starts the fraction. Accepting
        // therefore takes a second Enter in the fraction part. Each start clears the fraction, so
        // it is retyped.
        if (k == key::kEnter || k == key::kRight || k == '.' || k == key::kDelete) {
            item->inFraction = 1;
            item->fractionDigits = 0;
            item->fractionPart = 0;
            manager->RequestRedraw(kRedrawPartial);
            return 1;
        }
    } else {
        const uint32_t before = item->fractionPart;
        if (manager->EditNumber(&item->fractionPart, 0, event, false) != 0) {
            if (IsDigit(k)) {
                if (DigitTaken(before, item->fractionPart, k) &&
                    item->fractionDigits < kMaxDigits) {
                    ++item->fractionDigits;
                }
            } else {
                // With no fraction digit left, back to the integer part.
                if (item->fractionDigits > 0) {
                    --item->fractionDigits;
                }
                if (item->fractionDigits == 0) {
                    item->inFraction = 0;
                }
            }
            return 1;
        }
    }
    // Only an Enter in the fraction part reaches this line unconsumed; any other unconsumed key is
    // reported as unhandled.
    if (k != key::kEnter) {
        return 0;
    }
    if (ValidateItem(item) != 0 && AcceptItem(manager) == 0) {
        Finish(manager);
    }
    return 1;
}

int CLCD_SimpleWizardBase::HandleText(PanelHost* manager, WizardItem* item, KeyEvent* event) {
    // The product is taken in 64 bits so a large width times rows cannot wrap. It is then capped
    // at one more than the screen's cells; width 20 and rows 2 pass 40.
    const uint64_t size = uint64_t(item->width) * item->rows;
    const size_t capacity = size_t(std::min<uint64_t>(size, CLCD::kColumns * CLCD::kRows + 1));
    if (item->buffer != nullptr && manager->EditText(item->buffer, capacity, event) != 0) {
        return 1;
    }
    if (key::Code(*event) != key::kEnter) {
        return 0;
    }
    // No check applies to text. The last text item commits and returns to the parent the same way
    // Finish does.
    if (AcceptItem(manager) != 0) {
        DebugPrint("load next wizard item\n");
    } else {
        Commit(manager);
        DebugPrint("goto menu parent request\n");
        manager->GotoMenu(0, this, true);
    }
    return 1;
}

int CLCD_SimpleWizardBase::HandleChoice(PanelHost* manager, WizardItem* item, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    const uint32_t perPage = PerPage(item);
    // Keys '1' up to the page size choose a row on the current page. With 7 rows at most, keys
    // never go past '7'.
    if (k >= '1' && k <= '0' + perPage) {
        // A digit for a row that the last draw left blank is swallowed without effect.
        if (uint32_t(k - '0') > drawnCount_) {
            return 1;
        }
        // Maps a row to its absolute choice index; page 2 at 6 per page with key '3' gives 2 + 12
        // = 14.
        const uint32_t choice = (uint32_t(k - '1') + page_ * perPage) & 0xFF;
        // An index past the counted choices, or a peripheral already listed, is refused silently.
        if (choice >= choiceCount_ || IsChoiceFree(item, choice) == 0) {
            return 1;
        }
        item->chosenIndex = uint8_t(choice);
        item->chosen = item->Choice(choice, manager->French());
        if (AcceptItem(manager) == 0) {
            Finish(manager);
        }
        return 1;
    }
    switch (k) {
        case key::kUp:
        case key::kPageUp:
            if (page_ > 0) {
                --page_;
            }
            break;
        case key::kDown:
        case key::kPageDown:
            // Paging stays within 0..LastPage and only triggers a partial redraw of the choice
            // rows.
            if (page_ < LastPage(item)) {
                ++page_;
            }
            break;
        case key::kHome:
            page_ = 0;
            break;
        case key::kEnd:
            page_ = uint8_t(LastPage(item));
            break;
        default:
            return 0;
    }
    manager->RequestRedraw(kRedrawPartial);
    return 1;
}

int CLCD_SimpleWizardBase::HandleMenu(PanelHost* manager, WizardItem* item, KeyEvent* event) {
    if (item->menu == nullptr) {
        return 0;
    }
    const int result = item->menu->HandleKey(manager, event);
    if (result == 0) {
        // An unconsumed Esc goes back one item; on the first item PreviousItem returns 0 and the
        // key is unhandled.
        return key::Code(*event) == key::kEscape ? PreviousItem(manager) : 0;
    }
    // The outcome is taken once: coming back to the item later starts from "stay".
    const uint8_t outcome = item->outcome;
    item->outcome = WizardItem::kStay;
    // kStay changes nothing. kDone accepts, or finishes the wizard at the last item. kLeave exits
    // without Commit.
    if (outcome == WizardItem::kDone) {
        if (AcceptItem(manager) == 0) {
            Finish(manager);
        }
    } else if (outcome == WizardItem::kLeave) {
        Leave(manager);
    }
    return result;
}

void CLCD_SimpleWizardBase::OnPanelMessage(const letter_s& letter) {
    WizardItem* item = CurrentItem();
    // Messages reach only an embedded screen that is the current item; other item types ignore
    // them.
    if (item != nullptr && item->type == WizardItem::kMenu && item->menu != nullptr) {
        item->menu->OnPanelMessage(letter);
    }
}

void CLCD_SimpleWizardBase::Draw(PanelHost* manager, CLCD* device, int level) {
    WizardItem* item = CurrentItem();
    if (item == nullptr) {
        return;
    }
    const bool french = manager->French();
    switch (item->type) {
        case WizardItem::kNumber:
        case WizardItem::kDecimal:
        case WizardItem::kText:
            DrawEntryItem(manager, device, item, level);
            break;
        case WizardItem::kChoice:
            // The title and subtitle are drawn only on a full redraw. The choice rows are also
            // repainted on a partial one, which is what paging requests.
            if (level == kRedrawFull) {
                if (item->title.IsSet()) {
                    device->PrintLine(1, CLCD::kCentred, "%s", item->title.Get(french));
                }
                if (item->subtitle.IsSet()) {
                    device->PrintAt(2, 1, "%s", item->subtitle.Get(french));
                }
            }
            if (level == kRedrawFull || level == kRedrawPartial) {
                DrawSelections(manager, device, page_);
            }
            break;
        case WizardItem::kMenu:
            if (item->menu != nullptr) {
                item->menu->Draw(manager, device, level);
            }
            break;
        default:
            break;
    }
}

void CLCD_SimpleWizardBase::DrawEntryItem(PanelHost* manager, CLCD* device, WizardItem* item,
                                          int level) {
    const bool french = manager->French();
    const bool decimal = item->type == WizardItem::kDecimal;
    // Text items start their label at column 1, numbers at column 10.
    const int labelColumn = item->type == WizardItem::kText ? 1 : 10;
    const char* label = item->label.Get(french);
    // The value starts one column past the colon. For example, "RATE" on a number item is printed
    // at columns 10 to 14 as "RATE:", and the value starts at column 15.
    const int column = label != nullptr ? int(std::strlen(label)) + labelColumn + 1 : 0;
    const WizardText& footer = !decimal                ? item->footer
                               : item->inFraction != 0 ? item->fractionFooter
                                                       : item->integerFooter;
    if (level == kRedrawFull) {
        if (item->title.IsSet()) {
            device->PrintLine(1, CLCD::kCentred, "%s", item->title.Get(french));
        }
        if (decimal) {
            const char* shown = item->restrictionText.Get(french);
            device->PrintLine(2, CLCD::kCentred, "RESTRICTIONS: %s", shown != nullptr ? shown : "");
        }
        if (label != nullptr) {
            device->PrintAt(4, labelColumn, "%s:", label);
            // The edit cursor is placed only on a full redraw, which Moved requests after turning
            // it off.
            manager->SetEditCursor(true, 4, column);
        }
        if (footer.IsSet()) {
            device->PrintLinePadded(8, CLCD::kCentred, "%s", footer.Get(french));
        }
    }
    // Every other level clears row 4 and repaints the label and current value. Without a label,
    // the row is left blank.
    if (level == kRedrawNone) {
        return;
    }
    device->ClearLine(4);
    if (label == nullptr) {
        return;
    }
    device->PrintAt(4, labelColumn, "%s:", label);
    switch (item->type) {
        case WizardItem::kNumber:
            manager->DrawNumber(4, column, int32_t(item->value), 3, true);
            break;
        case WizardItem::kDecimal:
            // The footer follows the part being typed.
            if (footer.IsSet()) {
                device->PrintLinePadded(8, CLCD::kCentred, "%s", footer.Get(french));
            }
            manager->DrawDecimal(4, column, int32_t(item->integerPart), item->integerDigits,
                                 int32_t(item->fractionPart), item->fractionDigits,
                                 item->inFraction != 0, true);
            break;
        default:
            // The box is clipped to the screen's size whatever width and rows the item declares.
            manager->DrawTextBox(4, column, item->buffer,
                                 int(std::min<uint32_t>(item->width, CLCD::kColumns)),
                                 int(std::min<uint32_t>(item->rows, CLCD::kRows)), true);
            break;
    }
}

void CLCD_SimpleWizardBase::DrawSelections(PanelHost* manager, CLCD* device, uint32_t page) {
    WizardItem* item = CurrentItem();
    if (item == nullptr || item->choices == nullptr) {
        return;
    }
    uint32_t count = 0;
    // Counts up to the null terminator or 110 entries. HandleChoice and LastPage then use this
    // count.
    while (count < kMaxChoices && item->choices[count] != nullptr) {
        ++count;
    }
    choiceCount_ = count;
    if (count == 0) {
        return;
    }
    const bool french = manager->French();
    const int firstRow = int(item->firstRowOffset) + 2;
    const uint32_t perPage = PerPage(item);
    drawnCount_ = 0;
    for (uint32_t i = 0; i < perPage; ++i) {
        const int row = firstRow + int(i);
        if (row > kLastRow) {
            break;
        }
        // Every row of the page is cleared, so rows past the last choice stay blank and are not
        // added to drawnCount_.
        device->ClearLineFrom(row, 1);
        const uint64_t index = uint64_t(i) + uint64_t(page) * perPage;
        if (index >= count) {
            continue;
        }
        const char* suffix = "";
        if (IsChoiceFree(item, uint32_t(index)) == 0) {
            suffix = french ? "(EXISTANT)" : "(ADDED)";
        }
        char prefix[16];
        if (item->numbering == WizardItem::kPadded) {
            // Numbers restart at 1 on each page to match the digit keys in HandleChoice. On page 1
            // at 6 per page, choice 6 is shown as "1) ".
            std::snprintf(prefix, sizeof prefix, "%3d) ", int(i + 1));
        } else {
            if (item->numbering != WizardItem::kPlain) {
                DebugPrint(
                    "Error -- CLCD_SimpleWizardBase::DrawSelections: Selection Numbering format "
                    "unknown set to default");
            }
            std::snprintf(prefix, sizeof prefix, "%d) ", int(i + 1));
        }
        device->PrintAt(row, 1, "%s%s %s", prefix, item->Choice(uint32_t(index), french), suffix);
        ++drawnCount_;
    }
    // Arrows appear only when there is more than one page: up unless on page 0, down unless on the
    // last page.
    if (count > perPage) {
        DrawPageArrows(device, page > 0, page != LastPage(item));
    }
}
