#pragma once
// A board for the panel link on the stepped kernel: the boot monitor on a scratch directory, the
// interrupt controller, UART 1 with the simulated panel as its far end (or none), the UART's
// line clock, the front-panel serial driver at 19200 baud with rings of 4000 and a firmware
// thread that runs what a test or benchmark hands it. PanelLinkBoard opens a panel device of its
// own there; the panel manager's board (panel_manager_board.h) builds the manager instead.

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/drivers/q2_serial_driver.h"
#include "panel/link/lcd.h"
#include "panel/link/panel_device_owner.h"
#include "platform/kernel/kernel.h"
#include "platform/monitor/kernel_binding.h"
#include "platform/monitor/monitor.h"
#include "platform/sim/panel_model.h"
#include "platform/sim/panel_uart_end.h"
#include "platform/sim/uart16550.h"
#include "platform/sim/uic.h"
#include "runtime/interrupts.h"

namespace testing_support {

class PanelBoard {
public:
    static constexpr uint32_t kBaud = 19200;
    static constexpr uint32_t kRing = 4000;

    // paced: characters move at 19200 baud on the kernel clock. withPanel: false leaves the
    // line without a far end.
    explicit PanelBoard(bool paced, bool withPanel = true)
        : uart_(sim::Uart16550::kPort1Base, sim::Uart16550::kPort1Source, &uic_) {
        char pattern[] = "/tmp/dms-panel-link-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        monitor::MonitorConfig config;
        config.boardDir = dir_;
        config.runMonrc = false;
        monitor_ = std::make_unique<monitor::Monitor>(config);
        monitor_->Boot();
        uic_.Attach();
        uic_.SetAssertHook([] { kernel::RaiseInterrupt(kExternalInterruptLine); });
        uart_.Attach();
        uart_.SetPaced(paced);
        if (withPanel) {
            end_ = std::make_unique<sim::PanelUartEnd>(uart_, model_);
        }
        ResetInterruptState();
        kernel_ = std::make_unique<kernel::Kernel>();
        kernel_->Start([this](void*) {
            monitor::BindKernel(monitor_.get());
            InstallExternalInterruptVector();
            tx_timer_create(&lineClock_, "uart line clock", &LineTick,
                            reinterpret_cast<ULONG_PTR>(&uart_), 1, 1, TX_AUTO_ACTIVATE);
            opened_ = port_.Open(1, kBaud, 8, 0x3121, 0, kRing);
            tx_event_flags_create(&work_, "work");
            tx_thread_create(&thread_, "panel writer", &Entry, reinterpret_cast<ULONG_PTR>(this),
                             stack_, sizeof stack_, 2, 2, TX_NO_TIME_SLICE, TX_AUTO_START);
        });
    }
    virtual ~PanelBoard() {
        kernel_.reset();
        monitor::UnbindKernel(monitor_.get());
        uic_.SetAssertHook(nullptr);
        end_.reset();
        uart_.Detach();
        uic_.Detach();
        ResetInterruptState();
        monitor_.reset();
        std::filesystem::remove_all(dir_);
    }
    PanelBoard(const PanelBoard&) = delete;
    PanelBoard& operator=(const PanelBoard&) = delete;

    // Hands fn to the firmware thread and runs the kernel until every thread is blocked.
    void Run(std::function<void()> fn) {
        Start(std::move(fn));
        kernel_->Advance(0);
    }
    // Hands fn over without running the kernel.
    void Start(std::function<void()> fn) {
        fn_ = std::move(fn);
        done_ = false;
        tx_event_flags_set(&work_, 1, TX_OR);
    }
    bool Done() const { return done_; }
    void Advance(ULONG ticks) { kernel_->Advance(ticks); }
    ULONG Now() const { return tx_time_get(); }

    // Ticks until the panel has received count bytes in all (at most limit).
    ULONG TicksUntilReceived(uint64_t count, ULONG limit) {
        ULONG ticks = 0;
        while (ticks < limit && model_.GetState().received < count) {
            kernel_->Advance(1);
            ++ticks;
        }
        return ticks;
    }
    // What the panel sent, read on the firmware thread.
    std::vector<uint8_t> ReadPort() {
        std::vector<uint8_t> bytes;
        Run([&] {
            uint32_t value = 0;
            while (port_.GetChar(&value) == 1) {
                bytes.push_back(uint8_t(value));
            }
        });
        return bytes;
    }

    sim::PanelModel& Model() { return model_; }
    CQ2SerialDriver& Port() { return port_; }
    sim::Uart16550& Uart() { return uart_; }
    int opened() const { return opened_; }

private:
    static void LineTick(ULONG_PTR uart) { reinterpret_cast<sim::Uart16550*>(uart)->Tick(); }
    static void Entry(ULONG_PTR self) {
        auto* board = reinterpret_cast<PanelBoard*>(self);
        for (;;) {
            ULONG actual = 0;
            tx_event_flags_get(&board->work_, 1, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER);
            if (board->fn_) {
                auto fn = std::move(board->fn_);
                board->fn_ = nullptr;
                fn();
            }
            board->done_ = true;
        }
    }

    std::string dir_;
    std::unique_ptr<monitor::Monitor> monitor_;
    sim::Uic uic_;
    sim::Uart16550 uart_;
    sim::PanelModel model_;
    std::unique_ptr<sim::PanelUartEnd> end_;
    std::unique_ptr<kernel::Kernel> kernel_;
    CQ2SerialDriver port_;
    TX_TIMER lineClock_{};
    TX_EVENT_FLAGS_GROUP work_{};
    TX_THREAD thread_{};
    alignas(16) uint8_t stack_[16384];
    std::function<void()> fn_;
    bool done_ = false;
    int opened_ = 0;
};

class PanelLinkBoard : public PanelBoard, public PanelDeviceOwner {
public:
    explicit PanelLinkBoard(bool paced, bool withPanel = true) : PanelBoard(paced, withPanel) {
        Run([this] { lcdOpened_ = lcd_.Open(&Port(), this); });
    }

    // PanelDeviceOwner.
    uint8_t PanelResetCountdown() const override { return 0; }
    void OnPanelWriteDropped() override { ++dropped; }

    CLCD& Lcd() { return lcd_; }
    uint32_t lcdOpened() const { return lcdOpened_; }
    unsigned dropped = 0;

private:
    CLCD lcd_;
    uint32_t lcdOpened_ = 9;
};

}  // namespace testing_support
