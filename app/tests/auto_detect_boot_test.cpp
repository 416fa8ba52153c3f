// Auto-detection on the whole controller: devices on the board's sensor network and on the
// panel's own network (behind the simulated panel on the front-panel port) are probed, listed
// with their bus kinds, served in the peripheral list's MIB rows and built; the sensor on the
// panel's network reads through the tunnel of the front-panel link.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/wired_boot_fixture.h"
#include "ntcip/tests/mib_test_client.h"
#include "peripherals/can_layer.h"
#include "peripherals/peripheral_task.h"
#include "platform/sim/can_network.h"
#include "platform/sim/can_test_node.h"
#include "platform/sim/dcio_board_model.h"
#include "platform/sim/light_sensor_model.h"
#include "platform/sim/panel_can_bridge.h"
#include "platform/sim/panel_model.h"
#include "platform/sim/panel_uart_end.h"
#include "platform/sim/responder_model.h"
#include "platform/sim/temperature_sensor_model.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"

namespace auto_detect_boot_test {
namespace {

using app_test::kPeripheralPeriod;
using app_test::kSensorPeriod;
using testing_support::Captured;

const std::string kList = "1.3.6.1.4.1.1206.3.47.2.15.3.1";

class AutoDetectBoot : public app_test::WiredBoot {
protected:
    AutoDetectBoot() {
        std::string error;
        EXPECT_TRUE(mini_.Set("version", "mini", &error)) << error;
        // The panel on UART 1 and its CAN network, ticked every tick.
        atDefine_ = [this] {
            panelEnd_ = std::make_unique<sim::PanelUartEnd>(serial_->Uart(1), panel_);
            panelNetwork_.SetScheduler([](std::function<void()> fn) { kernel::Post(fn); });
            panelNetwork_.Attach(&bridge_);
            panelNetwork_.Attach(&cabinet_);
            panelNetwork_.Attach(&panelListener_);
            ASSERT_EQ(tx_timer_create(&panelClock_, "panel network", &PanelTick,
                                      reinterpret_cast<ULONG_PTR>(&panelNetwork_), 1, 1,
                                      TX_AUTO_ACTIVATE),
                      TX_SUCCESS);
        };
    }
    ~AutoDetectBoot() override {
        // The kernel ends first, then the panel leaves UART 1 before the board's UARTs go.
        if (kernel_) {
            monitor::UnbindKernel(monitor_.get());
            kernel_.reset();
        }
        panelEnd_.reset();
    }

    static void PanelTick(ULONG_PTR network) {
        reinterpret_cast<sim::CanNetwork*>(network)->Tick();
    }

    void AttachSensorNetwork() {
        for (sim::CanNode* node : std::initializer_list<sim::CanNode*>{
                 &light_, &sign1_, &cabinetOnSensors_, &mini_, &responder_, &sensorListener_}) {
            can_->SensorNetwork().Attach(node);
        }
    }

    // Slot -> "id descriptor status" of the peripheral list, by get-next over its MIB rows.
    std::map<uint32_t, std::string> ListedOverSnmp() {
        mib_test::MibClient mib;
        std::map<uint32_t, std::string> rows;
        for (std::string oid = kList + ".2";;) {
            mib_test::Result r = mib.GetNext(oid);
            if (r.error != 0 || r.name.rfind(kList + ".", 0) != 0) {
                break;
            }
            oid = r.name;
            const std::string column = r.name.substr(kList.size() + 1);
            const size_t dot = column.find('.');
            const int field = std::stoi(column.substr(0, dot));
            const uint32_t slot = uint32_t(std::stoul(column.substr(dot + 1)));
            if (field < 2 || field > 4) {
                break;
            }
            std::string& row = rows[slot];
            row += (row.empty() ? "" : " ") + (field == 3 ? r.text : std::to_string(r.word));
        }
        std::erase_if(rows, [](const auto& row) { return row.second.rfind("0 ", 0) == 0; });
        return rows;
    }

    std::unique_ptr<sim::PanelUartEnd> panelEnd_;
    sim::PanelModel panel_;
    sim::CanNetwork panelNetwork_{sim::PanelCanBridge::kNetwork};
    sim::PanelCanBridge bridge_{panel_};
    TX_TIMER panelClock_{};

    sim::LightSensorModel light_{0x42003};
    sim::TemperatureSensorModel sign1_{0x42105};
    sim::TemperatureSensorModel cabinetOnSensors_{0x42108};
    sim::DcioBoardModel mini_{0x42221};
    sim::ResponderModel responder_{0x42901};
    sim::TemperatureSensorModel cabinet_{0x42106};
    // Hear every frame of their network.
    sim::CanTestNode sensorListener_;
    sim::CanTestNode panelListener_;
};

// The probes a listener heard: {identifier, network tick}.
std::vector<std::pair<uint32_t, uint64_t>> Probes(const sim::CanTestNode& listener) {
    static const std::vector<uint8_t> kRequest{0x02, 0x01, 0x01, 0, 0, 0, 0, 0};
    std::vector<std::pair<uint32_t, uint64_t>> probes;
    for (size_t i = 0; i < listener.Heard().size(); ++i) {
        const sim::CanFrame& f = listener.Heard()[i];
        if (f.id % 0x10 == 0 && std::vector<uint8_t>(f.data, f.data + f.Length()) == kRequest) {
            probes.emplace_back(f.id, listener.HeardTicks()[i]);
        }
    }
    return probes;
}

TEST_F(AutoDetectBoot, LetterFromThePanelWizardRebuildsTheListFromBothNetworks) {
    BootWired();
    AttachSensorNetwork();
    std::string error;
    ASSERT_TRUE(cabinet_.Set("temp", "31", &error));
    Advance(20 * kPeripheralPeriod);  // the panel reports its revisions

    // The responder babbles its answer all through the detection: listed once all the same.
    responder_.SetFault(sim::CanTestNode::Fault::kBabbling, 2);
    letter_s wizard(kLetterClearPeripherals);
    g_PostOffice.Broadcast(wizard);
    Advance(3 * kPeripheralPeriod);
    responder_.SetFault(sim::CanTestNode::Fault::kNone);
    const std::string printed = Captured();
    EXPECT_NE(printed.find("auto detect complete\n"), std::string::npos) << printed;
    Advance(kPeripheralPeriod);

    // Each detector's nine probes in order, a tick apart or more: kinds 1 and 2 on the sensor
    // network, kind 4 on the panel's.
    const uint32_t order[] = {0x42000, 0x42010, 0x42100, 0x42900, 0x42220,
                              0x42A00, 0x42E00, 0x42B00, 0x43000};
    for (const auto& [listener, detectors] :
         {std::pair{&sensorListener_, 2u}, std::pair{&panelListener_, 1u}}) {
        const auto probes = Probes(*listener);
        ASSERT_EQ(probes.size(), 9u * detectors);
        for (size_t i = 0; i < probes.size(); ++i) {
            EXPECT_EQ(probes[i].first, order[i % 9]) << i;
            EXPECT_GE(probes[i].second, i == 0 ? 0 : probes[i - 1].second + 1) << i;
        }
    }
    EXPECT_EQ(ListedOverSnmp(), (std::map<uint32_t, std::string>{{1, "2 42003,1 0"},
                                                                 {2, "13 42105,1 0"},
                                                                 {3, "11 42108,1 0"},
                                                                 {4, "630 42901,1 1"},
                                                                 {5, "590 42221,1 0"},
                                                                 {6, "14 42106,4 0"}}));

    // Each sensor polled three times over (the one on the panel's network through the tunnel).
    Advance(4 * kSensorPeriod);
    const std::string listing = Vms({"vms", "-d", "peripheral"});
    for (const char* line :
         {"-LGHTFRONT(0x0002) state=VALID", "-TEMPSIGN1(0x000D) state=VALID",
          "-TEMPCABINET(0x000B) state=VALID", "-TEMPSIGN2(0x000E) state=VALID"}) {
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    }
    EXPECT_GT(g_CanCpDriver.framesWritten, 2u);
    EXPECT_GT(g_CanCpDriver.framesReceived, 2u);
    EXPECT_EQ(g_CanCpDriver.errors, 0u);
    EXPECT_GT(cabinet_.Answers(), 2u);
}

}  // namespace
}  // namespace auto_detect_boot_test
