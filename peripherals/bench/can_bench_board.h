#pragma once
// The board's CAN hardware and the CAN layer on a stepped kernel, for benchmarks: the interrupt
// controller, the SPI port with the MCP2510 model and its sensor network moved once a tick, the
// system's CAN objects as at power-up (the EPLD programmed), the timer service, and one worker
// thread that runs the benchmark's firmware code.

#include <functional>
#include <memory>

#include "peripherals/can_layer.h"
#include "platform/kernel/kernel.h"
#include "platform/sim/board_can.h"
#include "platform/sim/uic.h"
#include "runtime/epld_ready.h"
#include "runtime/interrupts.h"
#include "runtime/timer_scheduler.h"

class CanBenchBoard {
public:
    CanBenchBoard() {
        ResetInterruptState();
        CanLayerPowerUp();
        g_EpldReady = 1;
        uic_.Attach();
        uic_.SetAssertHook([] { kernel::RaiseInterrupt(kExternalInterruptLine); });
        can_ = std::make_unique<sim::BoardCan>(&uic_, nullptr);
        can_->SensorNetwork().SetScheduler([](std::function<void()> fn) { kernel::Post(fn); });
    }
    ~CanBenchBoard() { Stop(); }
    CanBenchBoard(const CanBenchBoard&) = delete;
    CanBenchBoard& operator=(const CanBenchBoard&) = delete;

    // The kernel with the network's clock and the worker; the buses opened and registered.
    void Start() {
        kernel_ = std::make_unique<kernel::Kernel>();
        kernel_->Start([this](void*) {
            timer_scheduler_tx_rtos::Instance();
            InstallExternalInterruptVector();
            tx_timer_create(&clock_, "can network clock", &Tick,
                            reinterpret_cast<ULONG_PTR>(can_.get()), 1, 1, TX_AUTO_ACTIVATE);
            tx_event_flags_create(&work_, "bench");
            tx_thread_create(&thread_, "bench", &Entry, reinterpret_cast<ULONG_PTR>(this), stack_,
                             sizeof stack_, 5, 5, TX_NO_TIME_SLICE, TX_AUTO_START);
        });
        Run([] { RegisterCanBuses(); });
    }
    // The kernel ends, then the CAN objects go back to their power-up state.
    void Stop() {
        if (!kernel_) {
            return;
        }
        kernel_.reset();
        timer_scheduler_tx_rtos::Reset();
        CanLayerPowerUp();
        ResetInterruptState();
        g_EpldReady = 0;
    }

    // Runs fn on the worker thread, stepping the clock while it sleeps.
    void Run(std::function<void()> fn) {
        job_ = std::move(fn);
        done_ = false;
        tx_event_flags_set(&work_, 1, TX_OR);
        kernel_->Advance(0);
        while (!done_) {
            kernel_->Advance(1);
        }
    }
    void Advance(ULONG ticks) { kernel_->Advance(ticks); }
    sim::CanNetwork& Network() { return can_->SensorNetwork(); }

private:
    static void Tick(ULONG_PTR can) { reinterpret_cast<sim::BoardCan*>(can)->Tick(); }
    static void Entry(ULONG_PTR self) {
        auto* board = reinterpret_cast<CanBenchBoard*>(self);
        for (;;) {
            ULONG actual = 0;
            tx_event_flags_get(&board->work_, 1, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER);
            board->job_();
            board->done_ = true;
        }
    }

    sim::Uic uic_;
    std::unique_ptr<sim::BoardCan> can_;
    std::unique_ptr<kernel::Kernel> kernel_;
    TX_TIMER clock_{};
    TX_EVENT_FLAGS_GROUP work_{};
    TX_THREAD thread_{};
    alignas(16) uint8_t stack_[65536];
    std::function<void()> job_;
    bool done_ = false;
};
