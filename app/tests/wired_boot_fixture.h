#pragma once
// The controller as dmsc wires it, booted on a stepped clock over the simulated board, with a
// runner thread for test code and the console command.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/system_wiring.h"
#include "comm/drivers/emac_driver.h"
#include "comm/ethernet/ethernet_network.h"
#include "platform/net/stack_core.h"
#include "platform/sim/emac.h"
#include "platform/sim/light_sensor_model.h"
#include "platform/sim/sign.h"
#include "system/tests/board_fixture.h"
#include "system/vms_command.h"

namespace app_test {

using testing_support::Captured;

constexpr ULONG kPeripheralPeriod = 50;
constexpr ULONG kSensorPeriod = 10 * kPeripheralPeriod;  // a sensor's poll divider is 10

class WiredBoot : public testing_support::BoardTest {
protected:
    ~WiredBoot() override {
        Shutdown();
        wiring_.reset();
        EmacResetDriver();
        net::EndOfBoot();
        NetworkEndOfBoot();
        EndOfBoot();
    }

    // Boots the wired controller with a runner thread for test code, and lets the database
    // reach its non-volatile mode.
    void BootWired(const std::function<void(monitor::Monitor&)>& before = {}) {
        wiring_ = MakeWiring();
        StartupHooks hooks = wiring_->hooks;
        hooks.installModuleTable = [this, install = hooks.installModuleTable] {
            if (atDefine_) {
                atDefine_();
            }
            if (install) {
                install();
            }
        };
        hooks.eventLoggingUpdate = [this] {
            ASSERT_EQ(tx_event_flags_create(&runnerEvents_, "test runner"), TX_SUCCESS);
            ASSERT_EQ(tx_thread_create(&runner_, "test runner", &WiredBoot::RunnerEntry,
                                       reinterpret_cast<ULONG_PTR>(this), runnerStack_.data(),
                                       runnerStack_.size(), 20, 20, 0, TX_AUTO_START),
                      TX_SUCCESS);
        };
        Boot(std::move(hooks), Config(), before);
        // The Ethernet controller and its PHY: without them the communication task reports the
        // failed PHY and the board resets.
        emac_ = std::make_unique<sim::Emac>(uic_.get());
        emac_->Attach();
        emac_->SetSchedule([](std::function<void()> fn) { kernel::Post(std::move(fn)); });
        ASSERT_TRUE(system_->Launched());
        Advance(400);
    }

    // Runs fn on the runner thread and returns once every thread is blocked again.
    void InThread(std::function<void()> fn) {
        work_ = std::move(fn);
        tx_event_flags_set(&runnerEvents_, 1, TX_OR);
        Advance(0);
    }

    // Runs the command on the runner thread; a command that waits (a bus reset sleeps while
    // the CAN controller comes up) gets the ticks it needs.
    std::string Vms(std::vector<std::string> words) {
        std::string out;
        bool done = false;
        InThread([&] {
            std::vector<char*> argv;
            for (std::string& word : words) {
                argv.push_back(word.data());
            }
            Captured().clear();
            const int result = vms_command(int(argv.size()), argv.data());
            out = Captured() + "=" + std::to_string(result);
            done = true;
        });
        for (int tick = 0; tick < 1000 && !done; ++tick) {
            Advance(1);
        }
        return out;
    }

    // The data of a file of the board's flash; absent: "<none>".
    std::string File(const char* name) {
        const TFILE* file = monitor_->GetTfs().Stat(name);
        if (file == nullptr) {
            return "<none>";
        }
        const auto* data = reinterpret_cast<const char*>(file) + file->hdrsize;
        return std::string(data, file->filsize);
    }

    // Boots with the simulated sign attached (its pictures in the board directory).
    void BootWithSign() {
        sim::SignConfig config;
        config.boardDir = dir_.string();
        std::filesystem::create_directories(dir_);
        sign_ = std::make_unique<sim::Sign>(config);
        ASSERT_TRUE(sign_->Attach());
        BootWired([this](monitor::Monitor& m) {
            m.SetEpldLoadHook([this](const uint8_t* bits, size_t size) {
                return sign_->GetEpld().Load(bits, size);
            });
        });
    }
    uint16_t EpldBrightness() { return sign_->GetEpld().Register(sim::Epld::kBrightness); }

    // The factory list's light sensor (0x42005) on the sensor network, reading the photocell.
    void AttachLightSensor() {
        light_ = std::make_unique<sim::LightSensorModel>(0x42005);
        can_->SensorNetwork().Attach(light_.get());
    }

    std::unique_ptr<Wiring> wiring_;
    // Runs early in the start-up hook, before the drivers' start-up (devices of the board to
    // add).
    std::function<void()> atDefine_;
    std::unique_ptr<sim::Sign> sign_;
    std::unique_ptr<sim::LightSensorModel> light_;

private:
    static void RunnerEntry(ULONG_PTR input) {
        auto* self = reinterpret_cast<WiredBoot*>(input);
        for (;;) {
            ULONG actual = 0;
            if (tx_event_flags_get(&self->runnerEvents_, 1, TX_OR_CLEAR, &actual,
                                   TX_WAIT_FOREVER) == TX_SUCCESS &&
                self->work_) {
                auto fn = std::move(self->work_);
                self->work_ = nullptr;
                fn();
            }
        }
    }

    std::unique_ptr<sim::Emac> emac_;
    TX_THREAD runner_{};
    TX_EVENT_FLAGS_GROUP runnerEvents_{};
    std::vector<uint8_t> runnerStack_ = std::vector<uint8_t>(16384);
    std::function<void()> work_;
};

}  // namespace app_test
