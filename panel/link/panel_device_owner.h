#pragma once
// What the panel device asks of the object that opened it (the panel manager).

#include <cstdint>

class PanelDeviceOwner {
public:
    virtual ~PanelDeviceOwner() = default;
    // Not zero while the panel is resetting: a bitmap transfer stops.
    virtual uint8_t PanelResetCountdown() const = 0;
    // A command, text or bitmap was dropped (the link stayed busy): redraw fully next pass.
    virtual void OnPanelWriteDropped() = 0;
};
