#pragma once
// CCanCpPanel: what the control-panel CAN driver needs of the front-panel manager (peripheral
// 70): the two revisions the panel reported about itself, the sign mirror's drawing flag and the
// panel device's command write. The panel manager implements it; the wiring tells the driver
// how to find it.

#include <cstdint>

class CCanCpPanel {
public:
    virtual ~CCanCpPanel() = default;
    // 0 while not reported.
    virtual uint8_t FirstRevision() const = 0;
    virtual uint8_t SecondRevision() const = 0;
    // The sign mirror is drawing a frame on the panel.
    virtual bool MirrorDrawing() const = 0;
    // One panel command: the first byte as it is, the others escaped. 1 sent, 0 dropped.
    virtual uint32_t WriteCommand(const uint8_t* buffer, uint32_t length) = 0;
};
