#pragma once
// CLCD_ManagerBase: what the peripheral task asks of the front-panel manager (peripheral 70,
// class 26) and of its panel. The panel manager derives from it; the task looks peripheral 70
// up for each step and skips the step while none is live.

#include <cstdint>

#include "peripherals/peripheral.h"

class CLCD_ManagerBase : public CPeripheral {
public:
    using CPeripheral::CPeripheral;

    // The manager.
    virtual void OpenRemotePanel() = 0;
    // One of the panel's six status icons.
    virtual void SetPanelIndicator(int indicator, int state) = 0;
    virtual void FlagMenusForRefresh() = 0;
    // The current screen is to be drawn again (dmsControlMode changed).
    virtual void SetRefresh() = 0;
    virtual void SetBacklightAllowed(uint8_t allowed) = 0;
    // The panel's texts are French.
    virtual bool French() const = 0;

    // Its panel.
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
    virtual void ClearScreen() = 0;
    virtual void BacklightOn() = 0;
    virtual void BacklightOff() = 0;
    virtual void LocalModeOff() = 0;
    virtual void PrintAt(int row, int column, const char* text) = 0;
};
