#pragma once
// CLCD_Reset (menu 196, "RESET OPTIONS"): one choice among the ways to restart the controller.
// Commit writes the choice: dmsSWReset 1 for "RESET ONLY", the reset command object
// (brenResetCommand) for clearing memory, factory defaults and the three boots, or resets the
// panel's LCD contrast; "CANCEL" writes nothing.

#include <cstdint>

#include "panel/framework/simple_wizard_base.h"

class CLCD_Reset : public CLCD_SimpleWizardBase {
public:
    static constexpr int kMenuId = 196;
    static constexpr uint32_t kClassType = 125;
    static constexpr uint8_t kChoices = 8;
    // What the choices stand for, in their order.
    enum Choice : uint8_t {
        kCancel = 0,
        kResetOnly = 1,
        kClearMemory = 2,
        kFactoryDefaults = 3,
        kBootFromFlash = 4,
        kBootFromConfig = 5,
        kLcdContrast = 6,
        kBootFromScript = 7,
    };
    // The LCD contrast the panel returns to.
    static constexpr uint8_t kDefaultContrast = 16;

    CLCD_Reset();

    void Init(PanelHost* manager) override;
    void Commit(PanelHost* manager) override;

    WizardItem choice{WizardItem::kChoice};
};
