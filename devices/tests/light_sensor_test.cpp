// Light sensors on the sensor network: their readings scaled by the gain of their CAN id into
// the light table and the aux io row, the identification request every eleventh, the silence
// that puts them in error once, and full tables.
#include "devices/light_sensor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devices/tests/sensor_board_fixture.h"
#include "platform/sim/photocell.h"

namespace light_sensor_test {
namespace {

using testing_support::Captured;

constexpr uint32_t kNone = CPeripheralTables::kNone;

class LightTest : public testing_support::SensorBoardTest {
protected:
    CLight* FrontSensor(const char* descriptor = "42005,2") {
        model_ = &AddModel<sim::LightSensorModel>(0x42005);
        return Make<CLight>(2, descriptor);
    }
    void Set(const char* key, const std::string& value) {
        std::string error;
        ASSERT_TRUE(model_->Set(key, value, &error)) << error;
    }
    static void Push(CLight* sensor, std::vector<uint8_t> data) {
        can_packet frame;
        frame.identifier = 0x42085;
        frame.length = uint8_t(data.size());
        std::copy(data.begin(), data.end(), frame.data);
        sensor->queue.Push(frame);
    }

    sim::LightSensorModel* model_ = nullptr;
};

TEST_F(LightTest, ValuesScaledByTheGainOfTheirCanId) {
    struct Case {
        uint32_t canId;
        uint32_t gainRow;
        uint32_t gain;
        std::vector<uint8_t> data;
        uint16_t reading;
        uint16_t level;
    };
    const Case cases[] = {
        {0x42005, 0, 50, {0x40, 0, 0, 0x01, 0xF4, 0x03, 0xE8, 0}, 250, 500},
        {0x42014, 1, 0, {0x40, 0, 0, 0x01, 0xF4, 0x03, 0xE8, 0}, 0, 0},
        {0x42015, 2, 100, {0x40, 0, 0, 0x12, 0x34, 0xFF, 0xFF, 0}, 0x1234, 0xFFFF},
        // value x gain / 100 is computed wide and cut at 65535.
        {0x42011, 3, 255, {0x40, 0, 0, 0xFF, 0xFF, 0x80, 0x00, 0}, 0xFFFF, 0xFFFF},
    };
    uint16_t slot = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(CLight::GainRow(c.canId), c.gainRow);
        store_.Set(dbo::brenLightSensorScale, c.gain, 0, c.gainRow);
        char descriptor[16];
        std::snprintf(descriptor, sizeof descriptor, "%X,1", unsigned(c.canId));
        CLight* sensor = Make<CLight>(1, descriptor, slot++);
        ASSERT_NE(sensor, nullptr);
        RunInThread([sensor] { sensor->Poll(); });  // the first only starts it
        Push(sensor, c.data);
        RunInThread([sensor] { sensor->Poll(); });
        EXPECT_EQ(sensor->state, CPeripheral::kValid);
        EXPECT_EQ(sensor->GetReading(), c.reading) << std::hex << c.canId;
        EXPECT_EQ(sensor->GetLevel(), c.level) << std::hex << c.canId;
        EXPECT_EQ(store_.Get(dbo::lightSensorLevel, sensor->SensorRow()), c.level);
        EXPECT_EQ(store_.Get(dbo::auxIOPortValue, sensor->AuxRow()), c.level);
        Destroy(sensor);
    }
}

TEST_F(LightTest, FirstAnIdentificationRequestThenTenDataRequests) {
    CLight* sensor = FrontSensor();
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->state, CPeripheral::kReading);
    EXPECT_EQ(s_.Text(dbo::lightSensorDescription, sensor->SensorRow()), "LGHTFRONT");
    EXPECT_EQ(store_.Get(dbo::auxIOPortResolution, sensor->AuxRow()), 16u);
    Pass(sensor);
    EXPECT_EQ(listener_.Heard().size(), 0u) << "the first poll only starts it";
    Passes(sensor, 12);
    std::vector<uint8_t> codes;
    for (const sim::CanFrame& f : listener_.Heard()) {
        if (f.id == 0x42005) {
            codes.push_back(f.data[0]);
        }
    }
    std::vector<uint8_t> expected(12, 0x00);
    expected[0] = 0x02;
    expected[11] = 0x02;
    EXPECT_EQ(codes, expected);
    sim::BoardPhotocell().SetLevel(1000);
    Passes(sensor, 2);
    EXPECT_EQ(sensor->GetLevel(), 1000) << "the photocell through the factory gain";
    sim::BoardPhotocell().SetLevel(sim::Photocell::kDaylight);
}

// Silence: after 80 data requests the sensor is in error, once; on a bus of kind bit 0x2 the
// controller is initialised again after 20, 40, 60 and 80 of them.
TEST_F(LightTest, ASilentSensorErrsOnceAfter80DataRequests) {
    DebugSetTraceLevel(1);
    CLight* sensor = FrontSensor();
    model_->SetFault(sim::CanTestNode::Fault::kSilent);
    Pass(sensor);
    int polls = 0;
    while (sensor->state != CPeripheral::kCommError && polls < 200) {
        Pass(sensor);
        ++polls;
    }
    EXPECT_EQ(Requests(0x42005, 0x00), 80);
    EXPECT_EQ(Requests(0x42005, 0x02), 8) << "one in eleven";
    EXPECT_EQ(g_SensorBus.resets, 4u);
    EXPECT_EQ(store_.Get(dbo::lightSensorStatus, sensor->SensorRow()), 3u);
    EXPECT_EQ(s_.ErrorBits(), 0x40u);
    size_t prints = 0;
    for (size_t at = 0; (at = Captured().find("reinit q2 can driver \n", at)) != std::string::npos;
         ++at) {
        ++prints;
    }
    EXPECT_EQ(prints, 3u);

    // Nothing more while the silence lasts; a reply ends it.
    store_.Set(dbo::shortErrorStatus, 0, 0);
    Passes(sensor, 100);
    EXPECT_EQ(s_.ErrorBits(), 0u) << "reported once";
    EXPECT_EQ(sensor->Silence(), 81);
    EXPECT_EQ(g_SensorBus.resets, 4u);
    model_->SetFault(sim::CanTestNode::Fault::kNone);
    Passes(sensor, 2);
    EXPECT_EQ(sensor->state, CPeripheral::kValid);
    EXPECT_EQ(sensor->Silence(), 1) << "the reply, then the next request";
    EXPECT_EQ(store_.Get(dbo::lightSensorStatus, sensor->SensorRow()), 2u);
}

// Only a data reply keeps the level alive: after 80 data requests without one the sensor is in
// error, whatever else its node sends at the reply id. Frames of any kind still show the node on
// the bus, so only a silent node gets the controller reset.
TEST_F(LightTest, WithoutDataTheSensorErrsAfter80DataRequests) {
    enum class Node { kJunk, kIdentificationOnly, kSilent };
    struct Case {
        const char* what;
        Node node;
        uint32_t resets;
    };
    const Case cases[] = {
        {"junk at the reply id", Node::kJunk, 0},
        {"identification replies only", Node::kIdentificationOnly, 0},
        {"silence", Node::kSilent, 4},
    };
    uint32_t canId = 0x42005;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_SensorBus.resets = 0;
        store_.Set(dbo::shortErrorStatus, 0, 0);
        model_ = &AddModel<sim::LightSensorModel>(canId);
        const std::string descriptor = (std::ostringstream() << std::hex << canId << ",2").str();
        CLight* sensor = Make<CLight>(2, descriptor.c_str(), uint16_t(canId - 0x42005));
        ASSERT_NE(sensor, nullptr);
        Passes(sensor, 3);  // started, the identification request, a data request
        model_->SetFault(c.node == Node::kIdentificationOnly
                             ? sim::CanTestNode::Fault::kIdentificationOnly
                             : sim::CanTestNode::Fault::kSilent);
        if (c.node == Node::kJunk) {
            auto junk = std::make_unique<sim::CanTestNode>();
            junk->AddRule(
                {canId, sim::CanTestNode::kAnyCode, canId + 0x80, {0x41, 0, 0, 1, 2, 3, 4, 5}});
            Network().Attach(junk.get());
            models_.push_back(std::move(junk));
        }
        const int before = Requests(canId, 0x00);
        Pass(sensor);  // the last data reply read, the first request left without one
        ASSERT_EQ(sensor->state, CPeripheral::kValid);
        ASSERT_GT(sensor->GetLevel(), 0);
        int polls = 0;
        while (sensor->state == CPeripheral::kValid && polls < 200) {
            Pass(sensor);
            ++polls;
        }
        EXPECT_EQ(sensor->state, CPeripheral::kCommError);
        EXPECT_EQ(Requests(canId, 0x00) - before, 80) << "data requests without a data reply";
        EXPECT_EQ(sensor->GetLevel(), 0);
        EXPECT_EQ(store_.Get(dbo::lightSensorStatus, sensor->SensorRow()), 3u);
        EXPECT_EQ(s_.ErrorBits(), 0x40u);
        EXPECT_EQ(g_SensorBus.resets, c.resets);
        Destroy(sensor);
        ++canId;
    }
}

TEST_F(LightTest, RepliesOfAnyKindOrLength) {
    CLight* sensor = FrontSensor();
    model_->SetFault(sim::CanTestNode::Fault::kSilent);
    Passes(sensor, 3);
    const uint16_t silence = sensor->Silence();
    ASSERT_GT(silence, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        uint16_t spare;
    };
    const Case cases[] = {
        {"short data", {0x40, 0, 0, 0x01, 0xF4, 0x03}, 0},
        {"empty", {}, 0},
        {"unknown", {0x41, 0, 0, 1, 2, 3, 4, 5}, 0},
        {"identification", {0x42, 0, 0, 0, 0, 0xAB, 0xCD}, 0xABCD},
    };
    for (const Case& c : cases) {
        Push(sensor, c.data);
        RunInThread([sensor] { sensor->Poll(); });
        EXPECT_GT(sensor->Silence(), silence) << c.what << ": only a data reply ends the silence";
        EXPECT_EQ(sensor->spare, c.spare) << c.what;
        EXPECT_EQ(sensor->state, CPeripheral::kReading) << c.what;
    }
}

TEST_F(LightTest, FullTables) {
    // No light row left: the sensor still reads into its aux row.
    for (int i = 0; i < 6; ++i) {
        uint32_t row = kNone;
        ASSERT_TRUE(tables_.RegisterLightSensor(&row, "OTHER"));
    }
    CLight* sensor = FrontSensor();
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->SensorRow(), kNone);
    Passes(sensor, 4);
    EXPECT_EQ(sensor->state, CPeripheral::kValid);
    EXPECT_EQ(store_.Get(dbo::auxIOPortValue, sensor->AuxRow()), 5000u);
    Destroy(sensor);
    EXPECT_EQ(store_.Get(sensor_objects::kLightSensorCount), 6u) << "it held no row to give back";

    // No analog aux row left: Init fails and the sensor is not made (a list entry without a
    // recorded row).
    for (uint32_t r = 112; r < 136; ++r) {
        store_.SetText(dbo::auxIOPortDescription, "TAKEN", 5, 0, r);
    }
    EXPECT_EQ(Make<CLight>(3, "42006,1", 5), nullptr);
    EXPECT_EQ(Make<CLight>(7, "42007,1"), nullptr) << "no light sensor of that id";
}

}  // namespace
}  // namespace light_sensor_test
