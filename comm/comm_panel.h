#pragma once
// CommPanel: the front panel as the communication task reaches it on the board: whether it is
// there, its link indicator, its busy section around the network start-up. The panel implements
// it; the wiring hands it over.

#include <cstdint>

class CommPanel {
public:
    virtual ~CommPanel() = default;

    virtual bool Present() = 0;
    virtual void SetIndicator(uint32_t indicator, uint32_t state) = 0;
    // The busy section: on (true) and off again.
    virtual void Busy(bool on) = 0;
};
