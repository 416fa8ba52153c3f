#pragma once
// The screens of "PERIPHERAL CONFIGURATION" that manage the peripheral list as a whole:
// automatic detection on the CAN buses (letter 122; the peripheral task rebuilds the list and
// answers with its completion letter), deleting one entry or every one, and the names of the
// entries whose peripheral could not be created.

#include <cstdint>

#include "panel/framework/simple_wizard_base.h"
#include "panel/framework/simple_wizard_base_menu.h"

// The detection dialogue embedded in its wizard: 0 asking, 1 detecting, 2 complete.
class CLCD_PeripheralAutoDetect : public CLCD_SimpleWizardBaseMenu {
public:
    static constexpr int kMenuId = 193;
    enum State : uint8_t { kAsking = 0, kDetecting = 1, kComplete = 2 };

    CLCD_PeripheralAutoDetect() : CLCD_SimpleWizardBaseMenu(kMenuId) {}

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
    void OnPanelMessage(const letter_s& letter) override;

    uint8_t StateNow() const { return state_; }

private:
    uint8_t state_ = kAsking;
    uint8_t drawnState_ = kAsking;
    uint8_t spinner_ = 0;
};

class CLCD_PeripheralAutoDetectWiz : public CLCD_SimpleWizardBase {
public:
    static constexpr uint32_t kClassType = 124;
    static constexpr int kMenuId = 194;

    CLCD_PeripheralAutoDetectWiz();
    void Init(PanelHost* manager) override;
    // The list is rebuilt by the peripheral task itself.
    void Commit(PanelHost* /*manager*/) override {}

    CLCD_PeripheralAutoDetect detect;
};

class CLCD_PeripheralDelete : public CLCD_SimpleWizardBase {
public:
    static constexpr uint32_t kClassType = 121;
    static constexpr int kMenuId = 191;
    static constexpr uint32_t kSlots = 255;

    CLCD_PeripheralDelete();

    void Init(PanelHost* manager) override;
    void OnEnter(PanelHost* manager) override;
    void Commit(PanelHost* manager) override;

    WizardItem entryItem{WizardItem::kChoice};
    WizardItem confirmItem{WizardItem::kChoice};

private:
    // The used entries' names, null-terminated, and their slots.
    const char* names_[kSlots + 1] = {};
    uint8_t slots_[kSlots] = {};
};

class CLCD_PeripheralDeleteAll : public CLCD_SimpleWizardBase {
public:
    static constexpr uint32_t kClassType = 122;
    static constexpr int kMenuId = 192;

    CLCD_PeripheralDeleteAll();

    void Init(PanelHost* manager) override;
    void Commit(PanelHost* manager) override;

    WizardItem confirmItem{WizardItem::kChoice};
};

class CLCD_PeripheralErrors : public CLCD_SimpleWizardBase {
public:
    static constexpr uint32_t kClassType = 120;
    static constexpr int kMenuId = 190;
    static constexpr uint32_t kSlots = 255;

    CLCD_PeripheralErrors();

    bool IsAvailable(PanelHost* manager) override;
    void Init(PanelHost* manager) override;
    // Nothing to store: choosing a name only ends the list.
    void Commit(PanelHost* /*manager*/) override {}

    // The names collected, null-terminated: 255 entries need a 256th slot for the terminator.
    const char* const* Names() const { return names_; }

    WizardItem namesItem{WizardItem::kChoice};

private:
    const char* names_[kSlots + 1] = {};
};
