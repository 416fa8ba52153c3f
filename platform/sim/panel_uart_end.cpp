/*
 * Makes a panel model the far end of a 16550 UART. TakeSome queues the bytes the UART transmits
 * under a mutex, and Settle feeds them to the model in order, outside that lock. LineTick moves
 * the model's pending output into the UART's receiver.
 */
#include "platform/sim/panel_uart_end.h"

namespace sim {

PanelUartEnd::PanelUartEnd(Uart16550& uart, PanelModel& model) : uart_(uart), model_(model) {
    uart_.SetModemInputs(Uart16550::kCts | Uart16550::kDsr | Uart16550::kDcd);
    // Listening first: output queued meanwhile is seen when the far end is set.
    model_.SetOutputListener([this] { uart_.FarEndWantsTicks(); });
    uart_.SetFarEnd(this);
}

PanelUartEnd::~PanelUartEnd() {
    model_.SetOutputListener(nullptr);
    uart_.SetFarEnd(nullptr);
}

bool PanelUartEnd::LineTickWanted() const {
    return model_.PendingOutput() > 0;
}

bool PanelUartEnd::Take(uint8_t byte) {
    return TakeSome(&byte, 1) == 1;
}

size_t PanelUartEnd::TakeSome(const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    taken_.insert(taken_.end(), data, data + length);
    return length;
}

void PanelUartEnd::Settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (feeding_) {
        return;  // fed in order by the thread feeding now
    }
    feeding_ = true;
    // Bytes another thread takes while the model is being fed land in taken_, so the loop repeats
    // until a swap finds nothing new.
    while (!taken_.empty()) {
        std::vector<uint8_t> bytes;
        bytes.swap(taken_);
        lock.unlock();
        model_.Feed(bytes.data(), bytes.size());
        lock.lock();
    }
    feeding_ = false;
}

void PanelUartEnd::LineTick() {
    uint8_t buffer[256];
    // Stops when the receiver has no room or the model has nothing more; with 600 bytes of room,
    // up to 256, 256 and 88 bytes are moved.
    for (size_t room = uart_.InputRoom(); room > 0;) {
        const size_t n = model_.TakeOutput(buffer, room < sizeof buffer ? room : sizeof buffer);
        if (n == 0) {
            return;
        }
        uart_.Receive(buffer, n);
        room -= n;
    }
}

}  // namespace sim
