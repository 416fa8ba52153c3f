#pragma once
// The board's CAN hardware: the SPI port, the MCP2510 on its device 0 with INT on interrupt
// source 0x4 (a wire input, active low), and the sensor network the controller sits on. Tick
// moves the network once per kernel tick.

#include <memory>

#include "platform/sim/can_network.h"
#include "platform/sim/mcp2510.h"
#include "platform/sim/spi_port.h"

namespace sim {

class Nvram;
class Uic;

class BoardCan {
public:
    static constexpr uint32_t kIrqMask = 0x4;
    static constexpr const char* kSensorNetwork = "sensor";

    // The port's status register shares the board id strap of `boardId` (null: none).
    BoardCan(Uic* uic, Nvram* boardId);
    ~BoardCan();
    BoardCan(const BoardCan&) = delete;
    BoardCan& operator=(const BoardCan&) = delete;

    // False once the network needs no more ticks (see CanNetwork).
    bool Tick() { return network_.Tick(); }
    bool Busy() const { return network_.Busy(); }

    SpiPort& Port() { return port_; }
    Mcp2510& Controller() { return controller_; }
    CanNetwork& SensorNetwork() { return network_; }

private:
    SpiPort port_;
    Mcp2510 controller_;
    CanNetwork network_;
};

}  // namespace sim
