#pragma once
// SignMirrorPanel: the panel the display task's sign mirror draws on: its device, the mutex the
// mirror's drawing holds, and which part of the sign it shows. The panel manager implements it.

#include <cstdint>

#include "platform/kernel/tx_api.h"

class CLCD;

class SignMirrorPanel {
public:
    virtual ~SignMirrorPanel() = default;

    virtual CLCD& Device() = 0;
    // Null until the panel is open.
    virtual TX_MUTEX* DisplayMutex() = 0;
    // 0 none, 1 left, 2 right.
    virtual uint8_t MirrorPart() const = 0;
};
