#pragma once
// What the display asks of the front panel after a display configuration load: its current
// screen drawn again, a request the panel's own pass serves. The wiring implements it over the
// panel manager and hands it to the display.

class PanelRedraw {
public:
    virtual void RequestRedraw() = 0;

protected:
    ~PanelRedraw() = default;
};
