#pragma once
// The panel model as the far end of a UART: the bytes the UART transmits are fed to the model
// as the UART's call that sent them ends, outside the UART's lock (what the model does with them
// may reach the kernel: a tunnelled CAN frame wakes the panel's network); what the panel sends is
// handed to the UART's receiver once per kernel tick (the line clock runs while the panel has bytes
// to send), so the model never re-enters the UART from inside its transmitter.

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/sim/panel_model.h"
#include "platform/sim/uart16550.h"

namespace sim {

class PanelUartEnd : public UartFarEnd {
public:
    // Connects to the UART with CTS, DSR and DCD on.
    PanelUartEnd(Uart16550& uart, PanelModel& model);
    ~PanelUartEnd() override;
    PanelUartEnd(const PanelUartEnd&) = delete;
    PanelUartEnd& operator=(const PanelUartEnd&) = delete;

    bool Take(uint8_t byte) override;
    size_t TakeSome(const uint8_t* data, size_t length) override;
    void Settle() override;
    void LineTick() override;
    // While the panel has bytes for the controller: the line clock runs only then.
    bool LineTickWanted() const override;

private:
    Uart16550& uart_;
    PanelModel& model_;
    std::mutex mutex_;
    std::vector<uint8_t> taken_;  // bytes taken, not yet fed
    bool feeding_ = false;        // a thread feeds the model (and what comes meanwhile)
};

}  // namespace sim
