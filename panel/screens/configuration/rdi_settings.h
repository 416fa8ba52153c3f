#pragma once
// CLCD_RDISettings: the radio link's logical id, ACK2 time-out (ms) and retries (0..4), stored
// and applied to the running link at once. The entries open with the stored values.

#include <cstdint>

#include "panel/framework/simple_wizard_base.h"

class CLCD_RDISettings : public CLCD_SimpleWizardBase {
public:
    static constexpr uint32_t kClassType = 72;
    static constexpr int kMenuId = 100;

    CLCD_RDISettings();

    void Init(PanelHost* manager) override;
    void Commit(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

    WizardItem logicalIdItem{WizardItem::kNumber};
    WizardItem ack2Item{WizardItem::kNumber};
    WizardItem retriesItem{WizardItem::kNumber};
};
