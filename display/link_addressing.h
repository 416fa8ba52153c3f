#pragma once
// What the display asks of the serial links when the station address (brenhdlcAddress)
// changes. The communication subsystem implements it; the wiring hands it to the display.

#include <cstdint>

class LinkAddressing {
public:
    // The PMPP station address of every interface.
    virtual void SetPmppAddressAll(uint32_t address) = 0;

protected:
    ~LinkAddressing() = default;
};
