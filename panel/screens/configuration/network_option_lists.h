#pragma once
// The two lists of network settings that take effect at the next start: "IP SETTINGS" under the
// Ethernet control port and "RDI OPTIONS" under the central control port (listed only while
// that port runs the radio protocol). Leaving one for a screen outside it after a change that
// needs a new start posts letter 36: the peripheral task rewrites the boot monitor's start-up
// file and restarts the controller.

#include <cstdint>

#include "panel/framework/menu_item_ex.h"

class CLCD_NetworkOptionList : public CLCD_MenuItemEx {
public:
    explicit CLCD_NetworkOptionList(int id);

    void OnLeave(PanelHost* manager, int enteringId) override;

    // A setting of the list changed that needs a new start.
    virtual bool RestartNeeded(PanelHost* manager) = 0;

protected:
    // The changed flag of address screen id, the saved flag of number screen id, the committed
    // flag of enable screen id (false for a screen of another kind or none).
    static bool Changed(PanelHost* manager, int id);
};

class CLCD_EthernetOptions : public CLCD_NetworkOptionList {
public:
    static constexpr uint32_t kClassType = 79;
    static constexpr int kMenuId = 134;

    CLCD_EthernetOptions() : CLCD_NetworkOptionList(kMenuId) {}
    bool RestartNeeded(PanelHost* manager) override;
};

class CLCD_RDIOptions : public CLCD_NetworkOptionList {
public:
    static constexpr uint32_t kClassType = 71;
    static constexpr int kMenuId = 99;
    // brenCommConfigProtocol of the central control port: the radio protocol.
    static constexpr uint32_t kRadioProtocol = 14;

    CLCD_RDIOptions() : CLCD_NetworkOptionList(kMenuId) {}
    bool IsAvailable(PanelHost* manager) override;
    bool RestartNeeded(PanelHost* manager) override;
};
