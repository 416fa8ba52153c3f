#pragma once
// The CAN layer of a boot on a stepped kernel over the board's CAN hardware: the interrupt
// controller, the SPI port with the MCP2510 model, its sensor network moved once per tick, and
// the system's CAN objects as at power-up, the EPLD programmed. OpenBuses opens and registers
// the three buses as the peripheral task does.

#include <functional>
#include <memory>

#include "peripherals/can_layer.h"
#include "platform/kernel/kernel.h"
#include "platform/sim/board_can.h"
#include "platform/sim/can_test_node.h"
#include "platform/sim/uic.h"
#include "runtime/epld_ready.h"
#include "runtime/interrupts.h"
#include "runtime/tests/kernel_fixture.h"

namespace testing_support {

class CanBoardTest : public KernelTest {
protected:
    CanBoardTest() {
        ResetInterruptState();
        CanLayerPowerUp();
        g_EpldReady = 1;
        uic_.Attach();
        uic_.SetAssertHook([] { kernel::RaiseInterrupt(kExternalInterruptLine); });
        can_ = std::make_unique<sim::BoardCan>(&uic_, nullptr);
        can_->SensorNetwork().SetScheduler([](std::function<void()> fn) { kernel::Post(fn); });
        Boot([this](uint8_t*) {
            InstallExternalInterruptVector();
            ASSERT_EQ(
                tx_timer_create(&clock_, "can network clock", &ClockTick,
                                reinterpret_cast<ULONG_PTR>(can_.get()), 1, 1, TX_AUTO_ACTIVATE),
                TX_SUCCESS);
        });
    }
    ~CanBoardTest() override {
        Shutdown();
        CanLayerPowerUp();
        ResetInterruptState();
        g_EpldReady = 0;
        can_.reset();
    }

    // Runs fn on the runner thread and gives it the ticks it sleeps (at most `limit`).
    void RunInThread(const std::function<void()>& fn, ULONG limit = 2000) {
        bool done = false;
        InThread([&] {
            fn();
            done = true;
        });
        for (ULONG tick = 0; tick < limit && !done; ++tick) {
            Advance(1);
        }
        ASSERT_TRUE(done) << "still blocked after " << limit << " ticks";
    }

    void OpenBuses() {
        RunInThread([] { RegisterCanBuses(); });
    }

    // A frame from the device on the sensor bus through the board controller's driver.
    bool Send(uint32_t id, std::vector<uint8_t> data, can_bus& bus = g_SensorBus) {
        can_packet packet;
        packet.identifier = id;
        packet.length = uint8_t(data.size());
        std::copy_n(data.begin(), std::min<size_t>(data.size(), 8), packet.data);
        bool sent = false;
        RunInThread([&] { sent = bus.Send(&packet, nullptr); });
        return sent;
    }

    sim::Mcp2510& Chip() { return can_->Controller(); }
    sim::SpiPort& Port() { return can_->Port(); }
    sim::CanNetwork& Network() { return can_->SensorNetwork(); }

    static void ClockTick(ULONG_PTR can) { reinterpret_cast<sim::BoardCan*>(can)->Tick(); }

    sim::Uic uic_;
    std::unique_ptr<sim::BoardCan> can_;
    TX_TIMER clock_{};
};

}  // namespace testing_support
