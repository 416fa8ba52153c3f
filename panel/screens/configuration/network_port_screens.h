#pragma once
// The number screens of the IP settings: the controller's SNMP port, the central system's trap
// port and the SNTP poll period, each 1..65535. A saved controller port takes effect at the next
// start (the list marks it with "*").

#include <cstdint>

#include "panel/framework/simple_number_entry.h"
#include "store/object_ids.h"

class CLCD_NetworkNumber : public CLCD_SimpleNumberEntry {
public:
    CLCD_NetworkNumber(int id, const DbObject& object)
        : CLCD_SimpleNumberEntry(id), object_(object) {
        labelEnglish = "PORT";
        labelFrench = "PORT";
        restrictionEnglish = "MIN 1, MAX 65535";
        restrictionFrench = "MIN 1, MAX 65535";
    }

    int Validate(PanelHost* manager) override;
    uint32_t Load(PanelHost* manager) override;
    void Save(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

    // Set by a save; never cleared while the controller runs.
    uint8_t saved = 0;

protected:
    // Whether the list marks a saved value.
    bool marksSave_ = false;

private:
    const DbObject& object_;
};

class CLCD_CtrlIPPort : public CLCD_NetworkNumber {
public:
    static constexpr uint32_t kClassType = 82;
    CLCD_CtrlIPPort() : CLCD_NetworkNumber(136, dbo::brenHostIPPort) { marksSave_ = true; }
};

class CLCD_CentralIPPort : public CLCD_NetworkNumber {
public:
    static constexpr uint32_t kClassType = 88;
    CLCD_CentralIPPort() : CLCD_NetworkNumber(140, dbo::brenRemoteIPPort) {}
};

class CLCD_NTPPollTime : public CLCD_NetworkNumber {
public:
    static constexpr uint32_t kClassType = 156;
    CLCD_NTPPollTime() : CLCD_NetworkNumber(210, dbo::brenNTPPollTime) {
        labelEnglish = "MINUTES";
        labelFrench = "MINUTES";
    }
};
