#pragma once
// can_cp_driver: the driver of the control panel's CAN network, a stand-in until the panel
// manager and its link tunnel CAN frames. It refuses every write (counted as an error), reads
// nothing and initialises trivially; frames handed to DispatchReceived reach its buses.

#include <cstdint>

#include "peripherals/can_driver.h"

class can_cp_driver : public can_driver {
public:
    can_cp_driver() = default;
    ~can_cp_driver() override = default;

    // Refused: the panel link carries no CAN frames in this build.
    bool WritePacket(uint32_t identifier, uint8_t flags, uint8_t length, const uint8_t* data,
                     uint8_t subAddress) override;
    bool ReadPacket(uint32_t* identifier, uint8_t* flags, uint8_t* length, uint8_t* data) override;
    bool Initialize(uint32_t a, uint32_t b, uint32_t c) override;
    // A frame decoded from the panel's input: frames received + 1, then every bus.
    void DispatchReceived(uint32_t identifier, uint8_t flags, uint8_t length, const uint8_t* data);
};
