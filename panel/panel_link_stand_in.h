#pragma once
// Stand-in for the panel manager until it is built: at start-up it opens the panel device on
// the front-panel port (the panel hears ';') and lends the device to the busy sections of other
// tasks. It reads nothing the panel sends and draws no screen.

#include "comm/drivers/serial_driver.h"
#include "panel/lcd.h"
#include "panel/panel_device_owner.h"

class PanelLinkStandIn : public PanelDeviceOwner {
public:
    uint32_t Open(CSerialDriver* port) { return device_.Open(port, this); }
    CLCD& Device() { return device_; }

    uint8_t PanelResetCountdown() const override { return 0; }
    void OnPanelWriteDropped() override {}

private:
    CLCD device_;
};

// Opens this boot's device on the port (start-up, once the port is open).
void OpenPanelLinkStandIn(CSerialDriver* port);
// The device of this boot, or null before the start-up opened it.
CLCD* PanelDevice();
// The boot has ended (its kernel objects are gone).
void EndPanelLinkStandIn();
