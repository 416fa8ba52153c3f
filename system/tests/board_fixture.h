#pragma once
// Boots the controller's start-up on a stepped kernel over a simulated board (boot monitor on a
// temporary board directory, interrupt controller), with a small object store for the hooks.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/kernel/kernel.h"
#include "platform/monitor/kernel_binding.h"
#include "platform/monitor/monitor.h"
#include "platform/sim/board_can.h"
#include "platform/sim/serial_ports.h"
#include "platform/sim/uic.h"
#include "runtime/debug_print.h"
#include "runtime/interrupts.h"
#include "runtime/tests/kernel_fixture.h"
#include "runtime/timer_scheduler.h"
#include "system/startup.h"

namespace testing_support {

// Integer objects by (id, NV image).
struct FakeStore {
    std::map<std::pair<uint32_t, bool>, uint32_t> values;
    uint32_t Get(uint32_t id, bool nv) const {
        auto it = values.find({id, nv});
        return it == values.end() ? 0 : it->second;
    }
    void Wire(StartupHooks& hooks) {
        hooks.getInt = [this](const DbObject& o) { return Get(o.id, o.image == DbImage::kNv); };
        hooks.setInt = [this](const DbObject& o, uint32_t value) {
            values[{o.id, o.image == DbImage::kNv}] = value;
        };
        hooks.mountSystemDrive = [] { return true; };
    }
};

class BoardTest : public ::testing::Test {
protected:
    BoardTest() {
        static int serial = 0;
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("dms_board_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        std::filesystem::remove_all(dir_);
        Captured().clear();
        DebugSetSink(&Capture);
    }
    ~BoardTest() override {
        Shutdown();
        DebugSetSink(nullptr);
        DebugSetTraceLevel(0);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Ends the boot: kernel first (it ends the threads), then the boot's objects.
    void Shutdown() {
        if (kernel_) {
            monitor::UnbindKernel(monitor_.get());
            kernel_.reset();
        }
        system_.reset();
        timer_scheduler_tx_rtos::Reset();
        ResetInterruptState();
        can_.reset();
        if (serial_) {
            serial_->Halt();
        }
        serial_.reset();
        uic_.reset();
        monitor_.reset();
    }

    monitor::MonitorConfig Config() const {
        monitor::MonitorConfig config;
        config.boardDir = dir_.string();
        config.runMonrc = false;
        return config;
    }

    // Boots the monitor (before: to prepare the board), builds the System, starts the kernel.
    void Boot(StartupHooks hooks, monitor::MonitorConfig config,
              const std::function<void(monitor::Monitor&)>& before = {}) {
        Shutdown();
        monitor_ = std::make_unique<monitor::Monitor>(std::move(config));
        ASSERT_TRUE(monitor_->Boot());
        if (before) {
            before(*monitor_);
        }
        uic_ = std::make_unique<sim::Uic>();
        uic_->Attach();
        uic_->SetAssertHook([] { kernel::RaiseInterrupt(kExternalInterruptLine); });
        // The board's two UARTs, their lines going nowhere: what the ports send drains at once
        // (the front panel's port carries the panel's screens every pass).
        serial_ = std::make_unique<sim::SerialPorts>();
        const sim::UartEndSpec none[sim::SerialPorts::kPorts] = {{sim::UartEndSpec::Kind::kNone},
                                                                 {sim::UartEndSpec::Kind::kNone}};
        std::string log, error;
        ASSERT_TRUE(serial_->Open(dir_.string(), none, 0, false, &log, &error)) << error;
        serial_->Boot(uic_.get(), [this] { tx_timer_activate(&serialClock_); });
        can_ = std::make_unique<sim::BoardCan>(uic_.get(), &monitor_->Nvram());
        can_->SensorNetwork().SetScheduler([](std::function<void()> fn) { kernel::Post(fn); });
        system_ = std::make_unique<System>(std::move(hooks));
        system_->Main(0, nullptr);
        kernel_ = std::make_unique<kernel::Kernel>();
        kernel_->Start([this](void* memory) {
            monitor::BindKernel(monitor_.get());
            InstallExternalInterruptVector();
            tx_timer_create(&serialClock_, "uart line clock", &SerialClockTick,
                            reinterpret_cast<ULONG_PTR>(this), 1, 1, TX_AUTO_ACTIVATE);
            tx_timer_create(&canClock_, "can network clock", &CanClockTick,
                            reinterpret_cast<ULONG_PTR>(can_.get()), 1, 1, TX_AUTO_ACTIVATE);
            tx_application_define(memory);
        });
    }
    void Boot(StartupHooks hooks = {}) { Boot(std::move(hooks), Config()); }

    void Advance(ULONG ticks) { kernel_->Advance(ticks); }

    static void CanClockTick(ULONG_PTR can) { reinterpret_cast<sim::BoardCan*>(can)->Tick(); }
    // The UARTs' line clock runs while characters wait.
    static void SerialClockTick(ULONG_PTR self) {
        auto* test = reinterpret_cast<BoardTest*>(self);
        if (!test->serial_->Tick()) {
            tx_timer_deactivate(&test->serialClock_);
            if (test->serial_->Busy()) {
                tx_timer_activate(&test->serialClock_);
            }
        }
    }

    std::filesystem::path dir_;
    std::unique_ptr<monitor::Monitor> monitor_;
    std::unique_ptr<sim::Uic> uic_;
    std::unique_ptr<sim::SerialPorts> serial_;
    // The CAN controller and its sensor network, moved once per tick.
    std::unique_ptr<sim::BoardCan> can_;
    TX_TIMER canClock_{};
    TX_TIMER serialClock_{};
    std::unique_ptr<System> system_;
    std::unique_ptr<kernel::Kernel> kernel_;
};

}  // namespace testing_support
