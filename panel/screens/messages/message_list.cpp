/*
 * Lists the valid messages of the message table, sorted without regard to case by their plain-text
 * summaries, six per page, and hands the one the user picks to a target screen. Init resets the
 * page state. BuildList reads each valid slot's MULTI text into text_ and its summary into
 * summaries_ (indexed by slot), while list_ holds the slots in sorted order. ShowPage and FillPage
 * then copy one page into lineNumbers_ and lineNames_ and set the arrow bits. HandleKey and the
 * idle Draw pass turn the typed number into a pending message; DrawBody only reads this state.
 */
#include "panel/screens/messages/message_list.h"

#include <cstring>

#include "panel/framework/class_factory.h"
#include "panel/framework/message_edit_record.h"
#include "panel/framework/page_arrows.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "runtime/multi_plain_text.h"
#include "runtime/text_util.h"
#include "store/object_ids.h"

namespace {

// Registered with the class factory during static initialisation, so the tree can create a list
// for class 7 with its menu id.
const MenuClassDescriptor kMessageListClass{
    CLCD_MessageList::kClassType, 0, 0,
    [](int menuId, uint32_t) -> CMenuItem* { return new CLCD_MessageList(menuId); }};
[[maybe_unused]] const uint32_t kMessageListRegistered =
    class_factory::Register(&kMessageListClass);

// For these two sign types, messages containing the graphic tag are left out of the list.
constexpr uint32_t kSignTypeCharacterMatrix = 4;
constexpr uint32_t kSignTypeCharacterMatrixPortable = 132;
constexpr const char* kGraphicTag = "[ms47,g,";
// Numbers from 501 on are permanent messages 3 and up.
constexpr uint32_t kPermanentNumberOffset = 498;

}  // namespace

void CLCD_MessageList::ApplySettings(const MenuInstanceSettings& settings) {
    actionEnglish_ = settings.actionEnglish != nullptr ? settings.actionEnglish : "";
    actionFrench_ = settings.actionFrench != nullptr ? settings.actionFrench : "";
    target_ = settings.target > 0 ? settings.target : 0;
    // A highest number outside 1..599 falls back to all 600 slots. It bounds BuildList's scan, the
    // number EditNumber accepts and the slot ShowPage clamps to.
    highest_ = settings.highest > 0 && uint32_t(settings.highest) < kSlots
                   ? uint32_t(settings.highest)
                   : kSlots;
}

bool CLCD_MessageList::IsAvailable(PanelHost* manager) {
    // With no target, or a target id the manager cannot find, the list counts as available;
    // otherwise it follows the target screen.
    CMenuItem* target = target_ > 0 ? manager->FindMenu(target_) : nullptr;
    return target == nullptr || target->IsAvailable(manager);
}

void CLCD_MessageList::Init(PanelHost* manager) {
    manager->refreshPeriod = refreshPeriod;
    std::memset(lineNames_, 0, sizeof lineNames_);
    std::memset(lineNumbers_, 0, sizeof lineNumbers_);
    lineCount_ = 0;
    typed_ = 0;
    countdown_ = 0;
    arrows_ = 0;
    // The list is built only here, so messages changed while this screen stays open show up only
    // after Init runs again.
    BuildList();
    ShowPage(0, kFirst);
}

void CLCD_MessageList::BuildList() {
    const uint32_t signType = CMenuItem::Store().Get(dbo::dmsSignType);
    const bool characterMatrix =
        signType == kSignTypeCharacterMatrix || signType == kSignTypeCharacterMatrixPortable;
    listLength_ = 0;
    for (uint32_t slot = 0; slot < highest_; ++slot) {
        if (CMenuItem::Store().Get(dbo::dmsMessageStatus, slot) != message_status::kValid) {
            continue;
        }
        const uint32_t length =
            CMenuItem::Store().ReadText(dbo::dmsMessageMultiString, text_, kTextCapacity, slot);
        if (length == 0) {
            continue;
        }
        // The terminator goes at the length read, or at the buffer's end when that is shorter, so
        // strstr and the summary stop inside text_.
        text_[length < kTextCapacity ? length : kTextCapacity] = '\0';
        if (characterMatrix && std::strstr(text_, kGraphicTag) != nullptr) {
            continue;
        }
        // summaries_ is indexed by slot, not by list position, so Sort and FillPage reach a
        // summary through list_.
        MultiToPlainText(text_, summaries_[slot], kSummarySize);
        list_[listLength_++] = slot;
    }
    Sort();
}

// Insertion sorts with the gap 3, then 1.
void CLCD_MessageList::Sort() {
    // Shell sort: the gap-3 pass moves far-off entries closer, and the gap-1 pass is a plain
    // insertion sort that finishes the order. Within each pass, the strict > never moves an entry
    // past one with an equal summary.
    for (uint32_t gap : {3u, 1u}) {
        for (uint32_t i = gap; i < listLength_; ++i) {
            const uint32_t slot = list_[i];
            uint32_t j = i;
            while (j >= gap &&
                   StrNCaseCmp(summaries_[list_[j - gap]], summaries_[slot], kSummarySize) > 0) {
                list_[j] = list_[j - gap];
                j -= gap;
            }
            list_[j] = slot;
        }
    }
}

uint32_t CLCD_MessageList::Find(uint32_t slot) const {
    for (uint32_t i = 0; i < listLength_; ++i) {
        if (list_[i] == slot) {
            return i;
        }
    }
    return listLength_;
}

void CLCD_MessageList::ShowPage(int64_t wanted, int mode) {
    const uint32_t slot = wanted < 0                    ? 0
                          : wanted >= int64_t(highest_) ? highest_ - 1
                                                        : uint32_t(wanted);
    uint32_t page = 0;
    switch (mode) {
        case kPrevious:
        case kNext:
        case kHolding: {
            const uint32_t position = Find(slot);
            // A slot that is not in the list, such as a typed number with no valid message,
            // returns before FillPage, so the page on show stays as it was.
            if (position == listLength_) {
                return;
            }
            // Example: position 13 is on page 13 / 6 = 2. With 15 entries, kNext stays there,
            // since LastPage is (15 - 1) / 6 = 2.
            page = position / kPerPage;
            if (mode == kPrevious && page > 0) {
                --page;
            } else if (mode == kNext && page < LastPage()) {
                ++page;
            }
            break;
        }
        case kLast:
            page = LastPage();
            break;
        default:
            break;
    }
    FillPage(page);
}

void CLCD_MessageList::FillPage(uint32_t page) {
    lineCount_ = 0;
    for (uint32_t i = 0; i < kPerPage; ++i) {
        const uint32_t position = i + kPerPage * page;
        if (position >= listLength_) {
            break;
        }
        const uint32_t slot = list_[position];
        lineNumbers_[i] = slot + 1;
        // Only the first 21 characters of the 24-byte summary are shown; the last byte is forced
        // to end the string.
        std::memcpy(lineNames_[i], summaries_[slot], kNameSize - 1);
        lineNames_[i][kNameSize - 1] = '\0';
        ++lineCount_;
    }
    arrows_ = 0;
    if (page > 0) {
        arrows_ |= kArrowEarlier;
    }
    // On an empty list LastPage is 0, so neither arrow is set.
    if (listLength_ != 0 && page != LastPage()) {
        arrows_ |= kArrowLater;
    }
}

// Only the page on show is searched, so a typed number is accepted only once ShowPage has brought
// up its page.
bool CLCD_MessageList::TypedIsListed() const {
    for (uint32_t i = 0; i < lineCount_; ++i) {
        if (lineNumbers_[i] == typed_) {
            return true;
        }
    }
    return false;
}

void CLCD_MessageList::SetPendingFromTyped(PanelHost* manager) const {
    if (!TypedIsListed()) {
        manager->SetPendingMessage(memory_type::kBlank, 1);
    } else if (typed_ <= kChangeableSlots) {
        manager->SetPendingMessage(memory_type::kChangeable, typed_);
    } else {
        // Above 500 the numbers are permanent messages: typed 501 (slot 500) gives permanent 501 -
        // 498 = 3.
        manager->SetPendingMessage(memory_type::kPermanent, typed_ - kPermanentNumberOffset);
    }
}

int CLCD_MessageList::HandleKey(PanelHost* manager, KeyEvent* event) {
    // Digit keys go to the typed number. Its look-up waits for the third idle Draw pass, so a
    // number can be typed in full before the page jumps.
    if (manager->EditNumber(&typed_, highest_, event, true) != 0) {
        countdown_ = kLookUpPasses;
        return 1;
    }
    const uint16_t code = key::Code(*event);
    if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z')) {
        const char letter[2] = {char(code), '\0'};
        // Finds the first entry in sorted order whose summary starts with the letter, in either
        // case. With no match the page stays, but a redraw is still asked.
        for (uint32_t i = 0; i < listLength_; ++i) {
            if (StrNCaseCmp(summaries_[list_[i]], letter, 1) == 0) {
                ShowPage(list_[i], kHolding);
                break;
            }
        }
        manager->RequestRedraw(kRedrawPartial);
        return 1;
    }
    switch (code) {
        case key::kEnter:
            // Typed 0 gives slot -1, which ShowPage clamps to slot 0.
            ShowPage(int64_t(typed_) - 1, kHolding);
            if (typed_ != 0 && TypedIsListed()) {
                SetPendingFromTyped(manager);
                manager->editRecord.messageNumber = uint16_t(typed_);
                manager->GotoMenu(target_, this, false);
            } else {
                manager->RequestRedraw(kRedrawPartial);
            }
            return 1;
        case key::kHome:
            ShowPage(0, kFirst);
            break;
        case key::kEnd:
            ShowPage(0, kLast);
            break;
        case key::kPageUp:
        case key::kUp:
            if ((arrows_ & kArrowEarlier) != 0) {
                // Paging starts from the first slot on the current page, so kPrevious and kNext
                // step one page from where the user is.
                ShowPage(int64_t(lineNumbers_[0]) - 1, kPrevious);
            }
            break;
        case key::kPageDown:
        case key::kDown:
            if ((arrows_ & kArrowLater) != 0) {
                ShowPage(int64_t(lineNumbers_[0]) - 1, kNext);
            }
            break;
        default:
            return 0;
    }
    manager->RequestRedraw(kRedrawPartial);
    return 1;
}

void CLCD_MessageList::Draw(PanelHost* manager, CLCD* device, int level) {
    const bool french = manager->French();
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
        manager->SetEditCursor(true, 8, manager->EditCursorColumn());
        if (french) {
            device->PrintAt(8, 8, "ENTER POUR %s:", actionFrench_);
        } else {
            device->PrintAt(8, 8, "PRESS ENTER TO %s:", actionEnglish_);
        }
    } else if (level == kRedrawNone) {
        // A digit arms countdown_ to 3, and zero means no look-up is waiting. Each idle pass takes
        // one off, and the look-up runs on the pass that reaches 0, followed by a body redraw.
        if (countdown_ == 0 || --countdown_ != 0) {
            return;
        }
        ShowPage(int64_t(typed_) - 1, kHolding);
        SetPendingFromTyped(manager);
    }
    DrawBody(manager, device);
}

void CLCD_MessageList::DrawBody(PanelHost* manager, CLCD* device) {
    const bool french = manager->French();
    // The prompt starts at column 8. "ENTER POUR " plus ":" is 12 characters and "PRESS ENTER TO "
    // plus ":" is 16, so 21 and 25 put the number one column past the colon.
    const int column =
        french ? int(std::strlen(actionFrench_)) + 21 : int(std::strlen(actionEnglish_)) + 25;
    manager->DrawNumber(8, column, int32_t(typed_), 3, true);
    // Rows without a line are blanked first: on an empty list row 4 then reads the notice.
    for (uint32_t i = lineCount_; i < kPerPage; ++i) {
        device->PrintField(int(i) + 2, 1, CLCD::kLeft, "%s", "");
    }
    if (lineCount_ == 0) {
        device->PrintLine(4, CLCD::kCentred, "%s", french ? "AUCUN MESSAGE" : "NO MESSAGE");
    }
    for (uint32_t i = 0; i < lineCount_; ++i) {
        // The line whose number equals the typed one is marked with '*'. Numbers show as slot + 1,
        // padded to three digits.
        device->PrintField(int(i) + 2, 1, CLCD::kLeft, "%c%03d) %s",
                           lineNumbers_[i] == typed_ ? '*' : ' ', int(lineNumbers_[i]),
                           lineNames_[i]);
    }
    DrawPageArrows(device, (arrows_ & kArrowEarlier) != 0, (arrows_ & kArrowLater) != 0);
}
