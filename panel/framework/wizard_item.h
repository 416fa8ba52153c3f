#pragma once
// WizardItem: one step of a wizard (CLCD_SimpleWizardBase): a number, a decimal number, a text,
// a numbered choice or an embedded screen. The item belongs to the concrete wizard (a field of
// it or of one of its embedded screens); the wizard only points to it. Each kind reads its own
// fields below; the others stay unused.

#include <cstdint>
#include <functional>

class CLCD_SimpleWizardBaseMenu;

// A text in both languages; French falls back on English when not given.
struct WizardText {
    const char* english = nullptr;
    const char* french = nullptr;

    const char* Get(bool inFrench) const {
        return inFrench && french != nullptr ? french : english;
    }
    bool IsSet() const { return english != nullptr || french != nullptr; }
};

struct WizardItem {
    enum Type : uint8_t { kNumber = 0, kDecimal = 1, kText = 2, kChoice = 3, kMenu = 4 };
    // Outcomes an embedded screen reports (menu items).
    enum Outcome : uint8_t { kStay = 0, kDone = 1, kLeave = 2 };
    // Numbering styles of choice items: "%d) " and "%3d) ".
    enum Numbering : uint8_t { kPlain = 0, kPadded = 1 };
    // Chooses the next item: non-zero when it did, with the index it chose.
    using NextItemHook = std::function<int(WizardItem* item, uint32_t* index)>;

    explicit WizardItem(uint8_t kind = kNumber) : type(kind) {}
    WizardItem(const WizardItem&) = delete;
    WizardItem& operator=(const WizardItem&) = delete;

    uint8_t type;
    // Position at which the item was added (cleared when removed).
    uint8_t index = 0;
    // Empty: the wizard's NextItem.
    NextItemHook nextItem;
    // The item from which the user reached this one through Enter.
    uint8_t previousIndex = 0;
    // Menu items: what the embedded screen asks for.
    uint8_t outcome = kStay;

    // Number, decimal, text and choice items.
    WizardText title;
    // Number, decimal and text items: the field's label (none: neither label nor value drawn).
    WizardText label;
    // Number and text items: the row-8 footer.
    WizardText footer;
    // Number and decimal items: the restriction expression (null accepts every value).
    const char* restriction = nullptr;

    // Number items.
    uint32_t value = 0;

    // Decimal items.
    WizardText restrictionText;  // shown on row 2
    WizardText integerFooter;    // row 8 while typing the integer part
    WizardText fractionFooter;   // row 8 while typing the fraction part
    uint8_t inFraction = 0;
    uint8_t integerDigits = 0;
    uint8_t fractionDigits = 0;
    uint32_t integerPart = 0;
    uint32_t fractionPart = 0;

    // Text items: the buffer holds at most width x rows - 1 characters and its terminator.
    char* buffer = nullptr;
    uint32_t width = 0;
    uint32_t rows = 0;

    // Choice items. Choices end with a null (at most 110 are read); French choices, when given,
    // parallel the English ones. Tags, when given, parallel the choices: "?id" marks a choice
    // that stands for the peripheral id, which cannot be chosen while that id is in the
    // peripheral list.
    WizardText subtitle;
    uint8_t firstRowOffset = 0;
    uint8_t numbering = kPlain;
    const char* const* choices = nullptr;
    const char* const* choicesFrench = nullptr;
    const char* const* tags = nullptr;
    uint8_t perPage = 6;
    uint8_t chosenIndex = 0;
    const char* chosen = nullptr;

    // Menu items: the embedded screen.
    CLCD_SimpleWizardBaseMenu* menu = nullptr;

    // The choice text at the index in the language (null past the end).
    const char* Choice(uint32_t at, bool inFrench) const;
};
