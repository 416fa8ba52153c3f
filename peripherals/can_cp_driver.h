#pragma once
// can_cp_driver: the driver of the control panel's own CAN network, which the controller reaches
// only through the front-panel link. A frame for the panel goes out as one 15-byte panel command
// (0xFE 'A', the four bytes of the 29-bit identifier, the length, eight data bytes); frames from
// the panel are decoded by the panel manager and handed to DispatchReceived, which passes them
// to every bus of the driver in registration order. Frames written, frames received and errors
// are counted.

#include <cstdint>

#include "peripherals/can_cp_panel.h"
#include "peripherals/can_driver.h"

class can_cp_driver : public can_driver {
public:
    static constexpr uint16_t kPanelManagerId = 70;
    static constexpr uint32_t kCommandLength = 15;
    // Reads of the mirror's drawing flag before a write gives up.
    static constexpr int kDrawingReads = 100;
    // A panel older than this cannot take tunnelled frames.
    static constexpr uint8_t kFirstTunnelRevision = 7;

    // How the driver finds the panel manager 70: null while there is none.
    using PanelLookup = CCanCpPanel* (*)();

    can_cp_driver() = default;
    ~can_cp_driver() override = default;

    // Set by the wiring (a power-up of the CAN objects forgets it).
    void SetPanelLookup(PanelLookup lookup) { lookup_ = lookup; }

    // False for a non-zero sub-address (not counted), a length above 8, no panel manager, a panel
    // whose revisions are not reported or too old, or a mirror still drawing; the last four count
    // an error. True once the command is handed to the panel device, whatever it reports.
    bool WritePacket(uint32_t identifier, uint8_t flags, uint8_t length, const uint8_t* data,
                     uint8_t subAddress) override;
    // False: frames arrive only through DispatchReceived.
    bool ReadPacket(uint32_t* identifier, uint8_t* flags, uint8_t* length, uint8_t* data) override;
    // True: nothing to set up.
    bool Initialize(uint32_t a, uint32_t b, uint32_t c) override;
    // A frame decoded from the panel's input: frames received + 1 and every bus gets it with
    // sub-address 0. A length above 8 is dropped and counted as an error.
    void DispatchReceived(uint32_t identifier, uint8_t flags, uint8_t length, const uint8_t* data);

    // The last command built (cleared and refilled for every frame).
    const uint8_t* Command() const { return command_; }

private:
    uint8_t command_[32] = {};
    CCanCpPanel* panel_ = nullptr;
    PanelLookup lookup_ = nullptr;
};
