#pragma once
// CLCD_SimpleNumberEntry: one unsigned number typed on the keypad, with a restriction line, a
// hint and a footer. The screen opens with the stored value (Load); the first digit typed
// replaces it, Backspace edits it. Enter saves a valid value and leaves for the target screen
// (the parent with the resume key when it is 0); Enter on the value the screen opened with
// leaves without saving, so a look at the screen changes nothing; an invalid value shows
// "INVALID ENTRY" on row 6 for at most 2 seconds and is not consumed.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_SimpleNumberEntry : public CMenuItem {
public:
    static constexpr uint32_t kLimit = 0x7FFFFFFF;
    static constexpr uint8_t kInvalidPasses = 4;

    explicit CLCD_SimpleNumberEntry(int id) : CMenuItem(id) {}

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    // The stored value the screen opens with.
    virtual uint32_t Load(PanelHost* manager) = 0;
    // Stores the value.
    virtual void Save(PanelHost* manager) = 0;
    // Non-zero when the value may be saved.
    virtual int Validate(PanelHost* /*manager*/) { return 1; }

    uint32_t value = 0;
    int32_t target = 0;
    const char* labelEnglish = "VALUE";
    const char* labelFrench = "VALEUR";
    const char* restrictionEnglish = "NONE";
    const char* restrictionFrench = "AUCUNE";
    const char* hintEnglish = "";
    const char* hintFrench = "";
    const char* footerEnglish = "PRESS ENTER TO SAVE";
    const char* footerFrench = "APPUYER SUR ENTER POUR ENREGISTRER";
    const char* invalidEnglish = "INVALID ENTRY";
    const char* invalidFrench = "ENTREE INVALIDE";

protected:
    uint8_t showInvalid_ = 0;

private:
    // The value Load gave.
    uint32_t opened_ = 0;
    // Set by the first key that edits the value: until then a digit replaces it.
    uint8_t edited_ = 0;
};
