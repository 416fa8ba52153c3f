#pragma once
// The carrier screens of the modem activation: the account data the carrier's activation needs
// (Verizon: MDN and MSID; AT&T: APN, user id and password; Sprint: MSL, MDN and MSID), stored
// for the modem task; back on the activation screen the activation starts.

#include <cstdint>

#include "panel/framework/simple_wizard_base.h"

class CLCD_ModemCarrier : public CLCD_SimpleWizardBase {
public:
    static constexpr uint32_t kTextSize = 30;
    static constexpr uint32_t kMaxTexts = 3;

    CLCD_ModemCarrier(int id, const char* const* labels, uint32_t count);

    void Init(PanelHost* manager) override;
    void Commit(PanelHost* manager) override;

    const char* Text(uint32_t i) const { return i < count_ ? texts_[i] : ""; }

protected:
    // Stores the texts typed.
    virtual void Store() = 0;
    // A text with the notify flag.
    static void Write(const struct DbObject& object, const char* text);

    WizardItem items_[kMaxTexts];
    char texts_[kMaxTexts][kTextSize] = {};
    uint32_t count_;
};

class CLCD_ModemActivation_Verizon : public CLCD_ModemCarrier {
public:
    static constexpr uint32_t kClassType = 151;
    // The MSL the Verizon activation takes.
    static constexpr const char* kMsl = "417093";
    CLCD_ModemActivation_Verizon();

protected:
    void Store() override;
};

class CLCD_ModemActivation_ATT : public CLCD_ModemCarrier {
public:
    static constexpr uint32_t kClassType = 152;
    CLCD_ModemActivation_ATT();

protected:
    void Store() override;
};

class CLCD_ModemActivation_Sprint : public CLCD_ModemCarrier {
public:
    static constexpr uint32_t kClassType = 153;
    CLCD_ModemActivation_Sprint();

protected:
    void Store() override;
};
