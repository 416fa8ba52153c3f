/*
 * The constructor puts the controller on SPI device 0 and on the network; the destructor undoes
 * each step in reverse order.
 */
#include "platform/sim/board_can.h"

namespace sim {

BoardCan::BoardCan(Uic* uic, Nvram* boardId)
    : controller_(uic, kIrqMask), network_(kSensorNetwork) {
    port_.Attach(boardId);
    port_.Connect(0, &controller_);
    network_.Attach(&controller_);
}

BoardCan::~BoardCan() {
    network_.Detach(&controller_);
    port_.Connect(0, nullptr);
    port_.Detach();
}

}  // namespace sim
