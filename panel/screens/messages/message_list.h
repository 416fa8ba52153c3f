#pragma once
// CLCD_MessageList (class 7): the valid messages of the message table, sorted by their plain
// text without regard to case, six per page, to run (22), preview (29) or delete (25). The tree
// gives each its action word, target screen and highest number (500 for the delete list). The
// user types a number (looked up three passes later, or at once by Enter), jumps by a letter or
// pages; Enter sets the pending message from the typed number and opens the target screen.
// Slot s is changeable message s + 1 below 500, permanent message s - 497 from 500 on; a line
// shows s + 1. The list is built (and sorted) on each fresh entry only.

#include <cstddef>
#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_MessageList : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 7;
    static constexpr uint32_t kSlots = 600;
    static constexpr uint32_t kChangeableSlots = 500;
    static constexpr uint32_t kPerPage = 6;
    // A line's name: 21 characters; the sort and the letter jump read 23.
    static constexpr size_t kNameSize = 22;
    static constexpr size_t kSummarySize = 24;
    static constexpr uint32_t kLookUpPasses = 3;
    static constexpr uint32_t kTextCapacity = 2500;
    static constexpr uint32_t kArrowEarlier = 0x1;
    static constexpr uint32_t kArrowLater = 0x2;
    // Paging modes.
    enum PageMode : int { kPrevious = 0, kNext = 1, kFirst = 2, kLast = 3, kHolding = 4 };

    explicit CLCD_MessageList(int id) : CMenuItem(id) {}

    void ApplySettings(const MenuInstanceSettings& settings) override;
    bool IsAvailable(PanelHost* manager) override;
    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    // Builds and sorts the list from the message table for the sign type in force.
    void BuildList();
    // The slot is clamped to 0..highest number - 1.
    void ShowPage(int64_t slot, int mode);

    uint32_t ListLength() const { return listLength_; }
    uint32_t ListSlot(uint32_t position) const {
        return position < listLength_ ? list_[position] : 0;
    }
    uint32_t LineCount() const { return lineCount_; }
    uint32_t LineNumber(uint32_t line) const { return line < kPerPage ? lineNumbers_[line] : 0; }
    const char* LineName(uint32_t line) const { return line < kPerPage ? lineNames_[line] : ""; }
    uint32_t TypedNumber() const { return typed_; }
    uint32_t ArrowFlags() const { return arrows_; }
    uint32_t Highest() const { return highest_; }
    int32_t Target() const { return target_; }
    const char* Action(bool french) const { return french ? actionFrench_ : actionEnglish_; }

private:
    // Position of the slot in the list, or listLength_ when absent.
    uint32_t Find(uint32_t slot) const;
    uint32_t LastPage() const { return listLength_ == 0 ? 0 : (listLength_ - 1) / kPerPage; }
    void FillPage(uint32_t page);
    bool TypedIsListed() const;
    void SetPendingFromTyped(PanelHost* manager) const;
    void DrawBody(PanelHost* manager, CLCD* device);
    void Sort();

    const char* actionEnglish_ = "";
    const char* actionFrench_ = "";
    int32_t target_ = 0;
    uint32_t highest_ = kSlots;

    char lineNames_[kPerPage][kNameSize] = {};
    uint32_t lineNumbers_[kPerPage] = {};
    uint32_t lineCount_ = 0;
    uint32_t typed_ = 0;
    uint32_t countdown_ = 0;
    uint32_t arrows_ = 0;
    uint32_t list_[kSlots] = {};
    uint32_t listLength_ = 0;
    // The plain-text summary of each slot listed.
    char summaries_[kSlots][kSummarySize] = {};
    // The MULTI text read while building: the longest the table holds, and its end.
    char text_[kTextCapacity + 1] = {};
};
