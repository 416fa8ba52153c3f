#pragma once
// The screens that switch a network service on or off for the next start: telnet server, ICMP
// echo and SNTP client (a bit of brenFeatureSet each, written without a change notice so that
// the running services stay as they are), and the modem task, whose change restarts the
// controller at once with the addressing the modem path needs.

#include <cstdint>

#include "panel/framework/simple_wizard_base.h"

class CLCD_FeatureEnable : public CLCD_SimpleWizardBase {
public:
    static constexpr uint8_t kDisable = 0;
    static constexpr uint8_t kEnable = 1;

    CLCD_FeatureEnable(int id, uint32_t bit);

    void Init(PanelHost* manager) override;
    void Commit(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

    // Set by a commit; never cleared while the controller runs.
    uint8_t committed = 0;
    WizardItem choiceItem{WizardItem::kChoice};

protected:
    // The bit set or cleared by the choice, written without a change notice.
    void WriteBit(bool on) const;

    uint32_t bit_;
};

class CLCD_TelnetEnable : public CLCD_FeatureEnable {
public:
    static constexpr uint32_t kClassType = 147;
    CLCD_TelnetEnable() : CLCD_FeatureEnable(201, 0x08) {}
};

class CLCD_IcmpEnable : public CLCD_FeatureEnable {
public:
    static constexpr uint32_t kClassType = 148;
    CLCD_IcmpEnable() : CLCD_FeatureEnable(202, 0x04) {}
};

class CLCD_NTPEnable : public CLCD_FeatureEnable {
public:
    static constexpr uint32_t kClassType = 154;
    CLCD_NTPEnable() : CLCD_FeatureEnable(208, 0x40) {}
};

// Enabling: the modem task is created at the next start, addresses come by DHCP and SNMP is
// served on port 3001; disabling: static addresses and port 161. Either restarts at once.
class CLCD_ModemActivationEnable : public CLCD_FeatureEnable {
public:
    static constexpr uint32_t kClassType = 149;
    static constexpr uint32_t kModemPort = 3001;
    static constexpr uint32_t kSnmpPort = 161;

    CLCD_ModemActivationEnable() : CLCD_FeatureEnable(203, 0x20) {}
    void Commit(PanelHost* manager) override;
};
