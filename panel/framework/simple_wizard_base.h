#pragma once
// CLCD_SimpleWizardBase: a multi-step dialogue, an ordered list of at most 110 items shown one
// at a time. Enter checks and accepts the current item and moves to the next (NextItem, or the
// item's own next-item hook); Esc goes back along the path actually taken; accepting the last
// item calls Commit and returns to the parent with the resume key. Esc on the first item leaves
// without Commit, and so does an embedded screen's kLeave outcome.
//
// Number items edit an unsigned value and check it against their restriction; decimal items an
// integer and a fraction part (Enter, Right, '.' or Delete start the fraction; Backspace with no
// fraction digit goes back to the integer part); text items a buffer of width x rows - 1
// characters; choice items list their choices by pages, a digit picks one unless its "?id" tag
// names a peripheral already listed ("(ADDED)", French "(EXISTANT)"); menu items hand keys,
// draws and letters to their embedded screen.
//
// A number item shows the value its wizard gave it (the stored one, where it edits a stored
// setting, so that Enter alone keeps it); the first digit typed after reaching the item
// replaces that value, Backspace edits it.

#include <cstdint>

#include "panel/framework/menu_item.h"
#include "panel/framework/wizard_item.h"

class CLCD_SimpleWizardBaseMenu;

class CLCD_SimpleWizardBase : public CMenuItem {
public:
    static constexpr uint32_t kMaxItems = 110;
    static constexpr uint32_t kMaxChoices = 110;

    explicit CLCD_SimpleWizardBase(int id) : CMenuItem(id) {}

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
    void OnPanelMessage(const letter_s& letter) override;

    // Non-zero when the decimal item may be accepted: its restriction.
    virtual int ValidateItem(WizardItem* item);
    // Steps to the next item: 1 when there is one.
    virtual int NextItem(PanelHost* manager, WizardItem* item, uint32_t* index);
    // Menu items: the embedded screen's OnEnter / OnLeave.
    virtual void OnItemEnter(PanelHost* manager, WizardItem* item);
    virtual void OnItemLeave(PanelHost* manager, WizardItem* item);
    // Stores the result of the whole wizard.
    virtual void Commit(PanelHost* manager) = 0;

    // Appends the item (its index becomes its position): 1, or 0 when 110 items are held or
    // the item is null.
    int AddItem(WizardItem* item);
    // Removes a held item and closes the gap.
    void RemoveItem(WizardItem* item);
    int HasItem(const WizardItem* item) const;
    // 1 moved to a next item, 0 none is left.
    int AcceptItem(PanelHost* manager);
    // 1 moved back, 0 at the first item.
    int PreviousItem(PanelHost* manager);
    // Number items: the value against the restriction.
    int CheckRestrictions(const WizardItem* item) const;
    // Choice items: 0 when the choice's tag names a peripheral in the peripheral list.
    int IsChoiceFree(const WizardItem* item, uint32_t choice) const;
    // One page of the current choice item's choices.
    void DrawSelections(PanelHost* manager, CLCD* device, uint32_t page);

    uint32_t ItemCount() const { return itemCount_; }
    uint32_t CurrentIndex() const { return current_; }
    WizardItem* Item(uint32_t at) const { return at < itemCount_ ? items_[at] : nullptr; }
    WizardItem* CurrentItem() const { return Item(current_); }
    uint32_t ChoiceCount() const { return choiceCount_; }
    uint8_t Page() const { return page_; }
    uint8_t DrawnCount() const { return drawnCount_; }

protected:
    // Commit, then the parent with the resume key.
    void Finish(PanelHost* manager);
    // The parent with the resume key, without Commit.
    void Leave(PanelHost* manager);

private:
    int HandleNumber(PanelHost* manager, WizardItem* item, KeyEvent* event);
    int HandleDecimal(PanelHost* manager, WizardItem* item, KeyEvent* event);
    int HandleText(PanelHost* manager, WizardItem* item, KeyEvent* event);
    int HandleChoice(PanelHost* manager, WizardItem* item, KeyEvent* event);
    int HandleMenu(PanelHost* manager, WizardItem* item, KeyEvent* event);
    // Number, decimal and text items.
    void DrawEntryItem(PanelHost* manager, CLCD* device, WizardItem* item, int level);
    // Choices per page, at least 1 and no more than the rows below the first row.
    static uint32_t PerPage(const WizardItem* item);
    uint32_t LastPage(const WizardItem* item) const;
    // Edit cursor off, a full redraw, page 0.
    void Moved(PanelHost* manager);

    WizardItem* items_[kMaxItems] = {};
    uint32_t itemCount_ = 0;
    uint32_t current_ = 0;
    uint32_t choiceCount_ = 0;
    uint8_t page_ = 0;
    uint8_t drawnCount_ = 0;
    // Set by the first key that edits the current number item.
    uint8_t edited_ = 0;
};
