#pragma once
// CLCD_SimpleMenuBase: a numbered list of up to 100 fixed choices, six per page. A digit key
// picks the n-th choice of the page: OnSelect, then (unless navigation is off) the choice's
// target screen, or back to the parent with the resume key when the target is 0. Up/Down/PgUp/
// PgDn/Home/End page. Entries belong to the subclass; the list only points to them.

#include <cstdint>

#include "panel/framework/menu_item.h"

struct SimpleMenuEntry {
    uint32_t value = 0;
    // 0: back to the parent.
    int32_t target = 0;
    const char* english = "";
    const char* french = "";

    const char* Text(bool inFrench) const { return inFrench ? french : english; }
};

class CLCD_SimpleMenuBase : public CMenuItem {
public:
    static constexpr uint32_t kMaxEntries = 100;
    static constexpr uint32_t kPerPage = 6;

    explicit CLCD_SimpleMenuBase(int id) : CMenuItem(id) {}

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    virtual void OnSelect(PanelHost* /*manager*/, const SimpleMenuEntry* /*entry*/) {}
    // After each drawn entry, with justification 4: a value or mark at the row's right end.
    virtual void DrawEntryExtra(PanelHost* /*manager*/, CLCD* /*device*/, uint32_t /*index*/,
                                int /*row*/, int /*justification*/) {}

    // Appends while fewer than 100 are held.
    void AddEntry(const SimpleMenuEntry* entry);
    void ClearEntries();
    // 1 and the first entry with the value, else 0 and null.
    int FindEntry(uint32_t value, const SimpleMenuEntry** entry) const;
    void DrawEntries(PanelHost* manager, CLCD* device, uint32_t page);

    uint32_t EntryCount() const { return entryCount_; }
    const SimpleMenuEntry* Entry(uint32_t index) const {
        return index < entryCount_ ? entries_[index] : nullptr;
    }
    uint8_t Page() const { return page_; }
    uint8_t DrawnCount() const { return drawnCount_; }
    uint32_t SelectedIndex() const { return selectedIndex_; }

    uint8_t navigateOnSelect = 1;
    uint8_t continuousNumbering = 0;
    uint8_t noNumbering = 0;

private:
    uint32_t LastPage() const { return entryCount_ == 0 ? 0 : (entryCount_ - 1) / kPerPage; }

    const SimpleMenuEntry* entries_[kMaxEntries] = {};
    uint32_t entryCount_ = 0;
    uint8_t page_ = 0;
    uint8_t drawnCount_ = 0;
    uint32_t selectedIndex_ = 0;
};
