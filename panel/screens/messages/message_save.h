#pragma once
// CLCD_MessageSave (class 14, menu 31): what the editor's Esc opens. Save into the edited
// message number (1), into another slot (2, the save-as screen 32), do not save (3, message
// control) or go back (4 or Esc) to the editor, which resumes where it stopped. A successful
// save leaves the message pending and opens the run options.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_MessageSave : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 14;
    static constexpr int kSaveAsId = 32;

    explicit CLCD_MessageSave(int id) : CMenuItem(id) {}

    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
};

// Saves the edit record into its message number and moves on: the run options (23) after a
// save, else message control (21).
void SaveEditedAndGoOn(PanelHost* manager, CMenuItem* from);
