#pragma once
// The protective thresholds: the critical temperature at which the sign shuts off, the number
// of failed pixels and the legibility ratio below which the sign reports trouble. Each number
// opens with the stored threshold.

#include <cstdint>

#include "panel/framework/simple_wizard_base.h"

// The critical temperature between the product's bounds; 0 disables it. Its restriction's terms
// are compared signed: built from bounds 0 and 0 it reads ">-1,<1", which takes 0.
class CLCD_CriticalTemp : public CLCD_SimpleWizardBase {
public:
    static constexpr uint32_t kClassType = 57;

    explicit CLCD_CriticalTemp(int id);

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Commit(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

    const char* Restriction() const { return restriction_; }

private:
    WizardItem temperature_{WizardItem::kNumber};
    char restriction_[32] = {};
    uint8_t committed_ = 0;
};

// Disabled (0xFFFFFFFF) or enabled with a number of pixels 1..65535.
class CLCD_FailedPixelThreshold : public CLCD_SimpleWizardBase {
public:
    static constexpr uint32_t kClassType = 58;
    static constexpr uint32_t kDisabled = 0xFFFFFFFF;

    explicit CLCD_FailedPixelThreshold(int id);

    void Init(PanelHost* manager) override;
    void Commit(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

private:
    WizardItem choice_{WizardItem::kChoice};
    WizardItem pixels_{WizardItem::kNumber};
};

// Percent 0..100; 0 disables it.
class CLCD_LegibilityThreshold : public CLCD_SimpleWizardBase {
public:
    static constexpr uint32_t kClassType = 59;

    explicit CLCD_LegibilityThreshold(int id);

    void Init(PanelHost* manager) override;
    void Commit(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

private:
    WizardItem percent_{WizardItem::kNumber};
};
