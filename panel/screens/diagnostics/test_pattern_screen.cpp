/*
 * Registers the test-pattern wizard and links its four items: a choice over kPatternTable, then
 * red, green and blue number items. The choice's nextItem callback jumps to the red item only for
 * the colour-test entry. Init loads the host's current test colour into the number items. Commit
 * writes the chosen code to displayTestMode, first setting the host's test colour when that code
 * is the colour test. DrawInList reads displayTestMode back to show the running pattern.
 */
#include "panel/screens/diagnostics/test_pattern_screen.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "runtime/debug_print.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kTestPatternScreenClass{
    CLCD_TestPattern::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_TestPattern; }};
[[maybe_unused]] const uint32_t kTestPatternScreenRegistered =
    class_factory::Register(&kTestPatternScreenClass);

// Colour items get an English title only; their label and footer have both languages.
void SetColourItem(WizardItem& item, const char* title) {
    item.title = {title, nullptr};
    item.label = {"VALUE", "VALEUR"};
    item.footer = {"PRESS ENTER TO SAVE", "APPUYER SUR ENTER POUR ENREGISTRER"};
}

}  // namespace

// A row's position is the choice index used by Commit; its code is what gets written and what
// DrawInList matches.
const CLCD_TestPattern::Pattern CLCD_TestPattern::kPatternTable[kPatterns] = {
    {"NONE", 1},
    {"AUTO TEST", 10},
    {"MOVING COLUMNS", 3},
    {"MOVING ROWS", 4},
    {"ALL ON 100%", 8},
    {"ALPHABET", 5},
    {"LINE NUMBERS", 6},
    {"ALL ON/OFF", 2},
    {"ALL ON DIMMING LEVELS", 9},
    {"MODULE REVISION", 24},
    {"ALL ON/OFF BURN", 30},
    {"ALL ON 100% BURN", 31},
    {"EVEN COLUMNS", 20},
    {"ODD COLUMNS", 21},
    {"EVEN ROWS", 18},
    {"ODD ROWS", 19},
    {"EVEN DIAGONALS", 22},
    {"ODD DIAGONALS", 23},
    {"ON/OFF DIMMING BURN", 25},
    {"7 SEGMENT", 34},
    {"POWER SUPPLY", 36},
    {"PIXEL TEST", 28},
    {"ON/OFF DIMMING LEVELS", 35},
    {"COLOR TEST", kColourTest},
    {"MODULE ADDRESS", 33},
    {"PIXEL TEST RESULTS1", 26},
    {"PIXEL TEST RESULTS2", 27},
    {"BRENNOVASK LOGO", 11},
    {"ALL ON RED 10 PERCENT", 12},
    {"ALL ON GREEN 10 PERCENT", 13},
    {"ALL ON BLUE 10 PERCENT", 14},
    {"ALL ON RED 100 PERCENT", 15},
    {"ALL ON GREEN 100 PERCENT", 16},
    {"ALL ON BLUE 100 PERCENT", 17},
};

CLCD_TestPattern::CLCD_TestPattern() : CLCD_SimpleWizardBase(kMenuId) {
    for (uint32_t i = 0; i < kPatterns; ++i) {
        // choices_ has one slot more than the table, and that last slot stays null.
        choices_[i] = kPatternTable[i].text;
    }
    pattern.choices = choices_;
    // Only the colour test asks for its colour.
    pattern.nextItem = [this](WizardItem* item, uint32_t* index) {
        if (item->chosenIndex >= kPatterns ||
            kPatternTable[item->chosenIndex].code != kColourTest) {
            return 0;
        }
        *index = red.index;
        return 1;
    };
    SetColourItem(red, "ENTER RED VALUE");
    SetColourItem(green, "ENTER GREEN VALUE");
    SetColourItem(blue, "ENTER BLUE VALUE");
    AddItem(&pattern);
    AddItem(&red);
    AddItem(&green);
    AddItem(&blue);
}

void CLCD_TestPattern::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    // The choice item's title is set after the base Init, from the screen's own titles.
    pattern.title = {englishTitle, frenchTitle};
    uint8_t colour[3] = {};
    // The number items start from the host's current test colour.
    manager->TestColour(&colour[0], &colour[1], &colour[2]);
    red.value = colour[0];
    green.value = colour[1];
    blue.value = colour[2];
}

void CLCD_TestPattern::Commit(PanelHost* manager) {
    // Nothing is written when no valid pattern is chosen.
    if (pattern.chosenIndex >= kPatterns) {
        return;
    }
    const uint8_t code = kPatternTable[pattern.chosenIndex].code;
    if (code == kColourTest) {
        DebugPrint("Color=%d\n", int(red.value & 0xFF));
        // Each value is cut to its low byte, so 300 becomes 44.
        manager->SetTestColour(uint8_t(red.value), uint8_t(green.value), uint8_t(blue.value));
    }
    // For the colour test, the colour is set before the mode is written.
    CMenuItem::Store().Set(dbo::displayTestMode, code, kDbNotify);
}

void CLCD_TestPattern::DrawInList(PanelHost* manager, CLCD* device, int row, int justification) {
    const uint32_t code = CMenuItem::Store().Get(dbo::displayTestMode);
    // The colour test shows the host's current colour instead of its name.
    if (code == kColourTest) {
        uint8_t colour[3] = {};
        manager->TestColour(&colour[0], &colour[1], &colour[2]);
        device->PrintLine(row, justification, "COLOR R:%d G:%d B:%d", int(colour[0]),
                          int(colour[1]), int(colour[2]));
        return;
    }
    const char* text = "OTHER";
    // Any code not found in the table prints OTHER.
    for (const Pattern& p : kPatternTable) {
        if (p.code == code) {
            text = p.text;
        }
    }
    device->PrintLine(row, justification, "%s", text);
}
