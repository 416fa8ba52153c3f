#pragma once
// CLCD_TestPattern (menu 5, "TEST PATTERNS"): a choice of 34 test patterns; "COLOR TEST" goes on
// to three number items for its red, green and blue values, which open with the current test
// colour. Commit writes displayTestMode, and
// for the colour test the display's test colour (the low byte of each value). In its list the
// screen shows the pattern running ("COLOR R:%d G:%d B:%d" for the colour test, "OTHER" for a
// code without a pattern).

#include <cstdint>

#include "panel/framework/simple_wizard_base.h"

class CLCD_TestPattern : public CLCD_SimpleWizardBase {
public:
    static constexpr int kMenuId = 5;
    static constexpr uint32_t kClassType = 24;
    static constexpr uint32_t kPatterns = 34;
    static constexpr uint8_t kColourTest = 32;

    struct Pattern {
        const char* text;
        uint8_t code;
    };
    static const Pattern kPatternTable[kPatterns];

    CLCD_TestPattern();

    void Init(PanelHost* manager) override;
    void Commit(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

    WizardItem pattern{WizardItem::kChoice};
    WizardItem red{WizardItem::kNumber};
    WizardItem green{WizardItem::kNumber};
    WizardItem blue{WizardItem::kNumber};

private:
    const char* choices_[kPatterns + 1] = {};
};
