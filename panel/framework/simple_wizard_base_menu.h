#pragma once
// CLCD_SimpleWizardBaseMenu: a screen that a wizard embeds as one of its items (type menu). It
// carries its own item record, which the concrete wizard adds with AddItem; it reports to the
// wizard only through the record's outcome: its HandleKey sets kDone (accept and go on) or
// kLeave (leave the wizard without Commit), its Init resets it to kStay.

#include "panel/framework/menu_item.h"
#include "panel/framework/wizard_item.h"

class CLCD_SimpleWizardBaseMenu : public CMenuItem {
public:
    explicit CLCD_SimpleWizardBaseMenu(int id = 0) : CMenuItem(id) { item.menu = this; }

    void Init(PanelHost* /*manager*/) override { item.outcome = WizardItem::kStay; }

    WizardItem item{WizardItem::kMenu};
};
