// The board's simulated CAN devices: readings over time, the sensors' answers and faults, the
// device list file, the control socket's commands, the network's log.
#include "platform/sim/can_devices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/can_command.h"
#include "platform/sim/can_device_list.h"
#include "platform/sim/can_frame_text.h"
#include "platform/sim/can_log.h"
#include "platform/sim/can_network.h"
#include "platform/sim/control_socket_client.h"
#include "platform/sim/control_socket_server.h"
#include "platform/sim/light_sensor_model.h"
#include "platform/sim/photocell.h"
#include "platform/sim/responder_model.h"
#include "platform/sim/sensor_value.h"
#include "platform/sim/temperature_sensor_model.h"
#include "platform/sim/tests/can_frames.h"

namespace can_devices_test {
namespace {

using sim::CanFrame;
using sim::CanTestNode;

using testing_support::Frame;

using testing_support::Data;

// A file that cannot be opened gives an empty string, so a search in it finds nothing.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TempDir {
public:
    TempDir() {
        static int serial = 0;
        // The process id and a per-process counter give each TempDir its own directory, even with
        // test binaries running side by side. remove_all first clears anything an earlier process
        // with the same id left behind.
        path_ = std::filesystem::path(::testing::TempDir()) /
                ("dms_can_devices_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    // Takes the directory with everything written there, logs and sockets included.
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST(SensorValue, FixedSteppedRampedAndPhotocellReadings) {
    struct Case {
        const char* text;
        std::vector<std::pair<uint64_t, int32_t>> at;  // ticks since set, value
    };
    // Each case pairs ticks since the value was set with the reading expected. With a length of
    // 10, a step lasts 1000 ticks here, and steps wrap: step:10:20,50,86 reads 20 again at 3000. A
    // ramp interpolates with truncation and then holds its last point: from 20 to 90 it gives 55
    // at 500 and 89 at 999. photocell returns At's second argument, 777 here.
    const Case cases[] = {
        {"83", {{0, 83}, {1000000, 83}}},
        {"-40", {{0, -40}}},
        {"step:10:20,50,86", {{0, 20}, {999, 20}, {1000, 50}, {2000, 86}, {3000, 20}}},
        {"ramp:10:20,90", {{0, 20}, {500, 55}, {999, 89}, {1000, 90}, {50000, 90}}},
        {"ramp:1:100,0,10", {{50, 50}, {100, 0}, {150, 5}, {200, 10}}},
        {"photocell", {{0, 777}, {5000, 777}}},
    };
    for (const Case& c : cases) {
        sim::SensorValue value;
        std::string error;
        // The bounds keep the value to a signed byte, and true allows the photocell form. Text
        // must give back exactly the text parsed.
        ASSERT_TRUE(value.Parse(c.text, -128, 127, true, &error)) << c.text << ": " << error;
        EXPECT_EQ(value.Text(), c.text);
        for (const auto& [ticks, expected] : c.at) {
            EXPECT_EQ(value.At(ticks, 777), expected) << c.text << " at " << ticks;
        }
    }
}

TEST(SensorValue, RefusesTextsOutsideItsForms) {
    // Refused texts: empty, out of range, bare or stray signs, step lists with a zero length or
    // empty items, a ramp point out of range, a step length of 86401, a misspelt photocell, a
    // number too big for any integer, and a list of thirty-three values.
    for (const char* text :
         {"", "128", "-129", "8x", "+", "-", "step:", "step:0:1,2", "step:10:", "step:10:1,,2",
          "ramp:10:1,200", "ramp:x:1", "ramp:86401:1,2", "photocel", "99999999999999",
          "step:1:1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,"
          "30,31,32,33"}) {
        sim::SensorValue value(7);
        std::string error;
        EXPECT_FALSE(value.Parse(text, -128, 127, true, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        // A failed parse leaves the earlier value, 7 from the constructor, in place.
        EXPECT_EQ(value.At(0, 0), 7) << "unchanged by " << text;
    }
    sim::SensorValue value;
    std::string error;
    // With false as its fifth argument, Parse refuses the photocell form.
    EXPECT_FALSE(value.Parse("photocell", -128, 127, false, &error)) << "where not allowed";
}

// A sensor node on a network with a recording node in the controller's place.
class SensorOnNetwork : public ::testing::Test {
protected:
    // The recording node is attached first, before any sensor a test adds.
    SensorOnNetwork() { network_.Attach(&controller_); }

    // A request from the controller, and what came back over the next ticks.
    std::vector<CanFrame> Ask(std::vector<uint8_t> data, uint32_t id = 0x42105) {
        // Only frames heard after this send are returned. Four ticks are enough here for a request
        // to go out and any reply to come back.
        const size_t before = controller_.Heard().size();
        controller_.Send(Frame(id, std::move(data)));
        for (int i = 0; i < 4; ++i) {
            network_.Tick();
        }
        return {controller_.Heard().begin() + long(before), controller_.Heard().end()};
    }

    sim::CanNetwork network_{"sensor"};
    CanTestNode controller_;
};

TEST_F(SensorOnNetwork, TemperatureSensorAnswersDataAndIdentificationRequests) {
    sim::TemperatureSensorModel sensor(0x42105);
    network_.Attach(&sensor);
    std::string error;
    ASSERT_TRUE(sensor.Set("temp", "-10", &error));
    ASSERT_TRUE(sensor.Set("ident", "0x1234", &error));
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        uint32_t id;
        std::vector<std::vector<uint8_t>> replies;
    };
    // Replies come from the sensor's id plus 0x80. -10 goes out as its two's complement byte 0xF6,
    // and ident 0x1234 fills bytes 5 and 6 of the identification reply. Another id, an unknown
    // first byte or an empty frame get no reply.
    const Case cases[] = {
        {"data", {0x00, 1, 1, 0, 0, 0, 0, 0}, 0x42105, {{0x40, 1, 1, 0xF6, 0, 0, 0, 0}}},
        {"identification",
         {0x02, 1, 1, 0, 0, 0, 0, 0},
         0x42105,
         {{0x42, 1, 1, 0, 0, 0x12, 0x34, 0}}},
        {"another device's request", {0x00, 1, 1}, 0x42106, {}},
        {"an unknown code", {0x07, 1, 1}, 0x42105, {}},
        {"no data", {}, 0x42105, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<uint8_t>> replies;
        for (const CanFrame& f : Ask(c.request, c.id)) {
            EXPECT_EQ(f.id, 0x42185u) << c.what;
            replies.push_back(Data(f));
        }
        EXPECT_EQ(replies, c.replies) << c.what;
    }
    // A remote frame with the sensor's id draws nothing, so Answers stays at the two replies
    // above.
    CanFrame remote = Frame(0x42105, {});
    remote.remote = true;
    controller_.Send(remote);
    network_.Tick();
    network_.Tick();
    EXPECT_EQ(sensor.Answers(), 2u) << "a remote frame is no request";
    // temp comes first, then ident, as they were set.
    EXPECT_EQ(sensor.Settings(), "temp=-10 ident=0x1234");
}

TEST_F(SensorOnNetwork, LightSensorReportsThePhotocellForTheFactoryGain) {
    sim::LightSensorModel sensor(0x42105);
    network_.Attach(&sensor);
    // CalibratedReading gives the smallest raw reading that reading*53/100 turns back into the
    // level. For 150 that is 284, since 284*53/100 is 150 and 283*53/100 is 149.
    for (uint16_t level : {0, 1, 52, 53, 150, 1000, 5000, 34733}) {
        const uint16_t reading = sim::LightSensorModel::CalibratedReading(level);
        EXPECT_EQ(reading * 53u / 100u, level) << "the controller reads the level back";
        EXPECT_TRUE(reading == 0 || (reading - 1) * 53u / 100u < level) << "the smallest";
    }
    // 34733 is the highest level a 16-bit reading gives (65534*53/100). 65535 lies beyond it and
    // still maps to the top 16-bit value.
    EXPECT_EQ(sim::LightSensorModel::CalibratedReading(65535), 65535);

    // BoardPhotocell is one shared object, so the test puts kDaylight back at its end for the
    // others.
    sim::BoardPhotocell().SetLevel(150);
    const uint16_t r = sim::LightSensorModel::CalibratedReading(150);
    std::vector<CanFrame> replies = Ask({0x00, 1, 1, 0, 0, 0, 0, 0});
    ASSERT_EQ(replies.size(), 1u);
    // With both channels on the photocell, the same big-endian reading fills bytes 3-4 and 5-6.
    EXPECT_EQ(Data(replies[0]), (std::vector<uint8_t>{0x40, 1, 1, uint8_t(r >> 8), uint8_t(r),
                                                      uint8_t(r >> 8), uint8_t(r), 0}));
    std::string error;
    ASSERT_TRUE(sensor.Set("a", "500", &error));
    ASSERT_TRUE(sensor.Set("b", "1000", &error));
    replies = Ask({0x00, 1, 1, 0, 0, 0, 0, 0});
    ASSERT_EQ(replies.size(), 1u);
    // The fixed values 500 and 1000 appear as 0x01F4 and 0x03E8.
    EXPECT_EQ(Data(replies[0]), (std::vector<uint8_t>{0x40, 1, 1, 0x01, 0xF4, 0x03, 0xE8, 0}));
    EXPECT_FALSE(sensor.Set("temp", "5", &error));
    EXPECT_FALSE(sensor.Set("a", "65536", &error));
    // light sets both channels at once, as Settings shows. The light sensor takes no temp and
    // nothing above 65535.
    ASSERT_TRUE(sensor.Set("light", "photocell", &error));
    EXPECT_EQ(sensor.Settings(), "a=photocell b=photocell ident=0x0100");
    sim::BoardPhotocell().SetLevel(sim::Photocell::kDaylight);
}

TEST_F(SensorOnNetwork, IdentificationOnlyAnswersNothingElse) {
    sim::TemperatureSensorModel sensor(0x42105);
    network_.Attach(&sensor);
    // kIdentificationOnly leaves data requests unanswered but still gives an identification
    // request its one reply.
    sensor.SetFault(CanTestNode::Fault::kIdentificationOnly);
    EXPECT_TRUE(Ask({0x00, 1, 1}).empty());
    EXPECT_EQ(Ask({0x02, 1, 1}).size(), 1u);
    // Babbling with parameter 2 sends data replies unasked, so at least two frames follow the one
    // identification reply.
    sensor.SetFault(CanTestNode::Fault::kBabbling, 2);
    network_.Tick();
    network_.Tick();
    const std::vector<CanFrame>& heard = controller_.Heard();
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(Data(heard.back())[0], 0x40) << "babbles data replies";
}

// Every model answers the identification request sent to its probe identifier, at its own
// identifier + 0x80; a data request to the probe identifier is not its own.
TEST_F(SensorOnNetwork, ModelsAnswerIdentificationAtTheirProbeIdentifier) {
    // Each pair is a device id and the probe id it answers on by default. 0 means none, as for
    // 0x42601, 0x41FFF and 0x5B000. 0x42000 is its own probe id.
    const std::pair<uint32_t, uint32_t> defaults[] = {
        {0x42003, 0x42000}, {0x42005, 0x42000}, {0x42014, 0x42010}, {0x42108, 0x42100},
        {0x42221, 0x42220}, {0x42901, 0x42900}, {0x42E01, 0x42E00}, {0x43008, 0x43000},
        {0x42000, 0x42000}, {0x42601, 0},       {0x41FFF, 0},       {0x5B000, 0},
    };
    for (const auto& [id, probe] : defaults) {
        EXPECT_EQ(sim::CanDeviceModel::DefaultProbeId(id), probe) << std::hex << id;
    }
    sim::TemperatureSensorModel sensor(0x42108);
    sim::ResponderModel responder(0x42105);
    network_.Attach(&sensor);
    network_.Attach(&responder);
    const std::vector<uint8_t> identify{0x02, 1, 1, 0, 0, 0, 0, 0};
    std::vector<uint32_t> from;
    // Both models default to probe 0x42100, and both answer one identification request there from
    // their own id plus 0x80. The expected order is the order of attaching: the sensor, then the
    // responder.
    for (const CanFrame& f : Ask(identify, 0x42100)) {
        from.push_back(f.id);
        EXPECT_EQ(f.data[0], 0x42);
    }
    EXPECT_EQ(from, (std::vector<uint32_t>{0x42188, 0x42185}));
    EXPECT_TRUE(Ask({0x00, 1, 1, 0, 0, 0, 0, 0}, 0x42100).empty()) << "data only at its own id";
    EXPECT_EQ(Ask({0x00, 1, 1, 0, 0, 0, 0, 0}, 0x42105).size(), 1u) << "a responder's data";

    std::string error;
    // The probe is given in hex without 0x and listed as written. After the move to 0x42900 only
    // the sensor answers there, and probe 0 takes the responder off 0x42100 as well.
    ASSERT_TRUE(sensor.Set("probe", "42900", &error));
    EXPECT_EQ(sensor.Settings(), "temp=25 ident=0x0100 probe=42900");
    ASSERT_EQ(Ask(identify, 0x42900).size(), 1u);
    ASSERT_TRUE(responder.Set("probe", "0", &error));
    EXPECT_TRUE(Ask(identify, 0x42100).empty()) << "neither answers 0x42100 any more";
    EXPECT_FALSE(responder.Set("probe", "x", &error));
    EXPECT_FALSE(responder.Set("temp", "3", &error));
}

TEST(CanFrameText, ParsesAndWritesCansendFrames) {
    struct Case {
        const char* text;
        uint32_t id;
        bool extended;
        bool remote;
        std::vector<uint8_t> data;
        const char* written;
    };
    // An id above 0x7FF, or one written with eight digits, is extended and is written back with
    // eight digits. Dots between bytes and lower-case hex are accepted, and output is upper case.
    // R marks a remote frame with no data.
    const Case cases[] = {
        {"42105#0001010000000000",
         0x42105,
         true,
         false,
         {0, 1, 1, 0, 0, 0, 0, 0},
         "00042105#0001010000000000"},
        {"123#DEADBEEF", 0x123, false, false, {0xDE, 0xAD, 0xBE, 0xEF}, "123#DEADBEEF"},
        {"00000123#", 0x123, true, false, {}, "00000123#"},
        {"7FF#R", 0x7FF, false, true, {}, "7FF#R"},
        {"800#11.22.33", 0x800, true, false, {0x11, 0x22, 0x33}, "00000800#112233"},
        {"1FFFFFFF#ff", 0x1FFFFFFF, true, false, {0xFF}, "1FFFFFFF#FF"},
    };
    for (const Case& c : cases) {
        CanFrame frame;
        std::string error;
        ASSERT_TRUE(sim::ParseCanFrameText(c.text, &frame, &error)) << c.text << ": " << error;
        EXPECT_EQ(frame.id, c.id) << c.text;
        EXPECT_EQ(frame.extended, c.extended) << c.text;
        EXPECT_EQ(frame.remote, c.remote) << c.text;
        EXPECT_EQ(Data(frame), c.data) << c.text;
        EXPECT_EQ(sim::FormatCanFrameText(frame), c.written) << c.text;
    }
    // Refused: no id, no #, a non-hex id digit, nine id digits, an id beyond 29 bits, an odd count
    // of data digits, more than eight bytes, non-hex data and a doubled #.
    for (const char* bad : {"", "#11", "123", "12G#00", "123456789#00", "20000000#00", "123#1",
                            "123#1122334455667788AA", "123#XY", "123##00"}) {
        CanFrame frame;
        std::string error;
        EXPECT_FALSE(sim::ParseCanFrameText(bad, &frame, &error)) << bad;
    }
    // A DLC above 8 still carries eight bytes. The writer adds the DLC after an underscore as one
    // hex digit: 12 as C.
    CanFrame longDlc = Frame(0x42185, {1, 2, 3, 4, 5, 6, 7, 8});
    longDlc.dlc = 12;
    EXPECT_EQ(sim::FormatCanFrameText(longDlc), "00042185#0102030405060708_C");
}

TEST(CanCommand, LinesOfTheControlSocket) {
    using Verb = sim::CanCommand::Verb;
    // Commands may name only networks in this list; can9 below is refused for that reason.
    const std::vector<std::string> networks = {"sensor"};
    struct Good {
        const char* line;
        Verb verb;
        uint32_t id;
    };
    // Ids are hex, with or without 0x. The id field stays 0 for devices, help, send and add.
    const Good good[] = {
        {"devices", Verb::kDevices, 0},
        {"  help ", Verb::kHelp, 0},
        {"set 42105 temp=83", Verb::kSet, 0x42105},
        {"set 0x42005 a=1 b=2", Verb::kSet, 0x42005},
        {"fault 42105 silent", Verb::kFault, 0x42105},
        {"fault 42105 late 30", Verb::kFault, 0x42105},
        {"fault 42105 wrong-id 42186", Verb::kFault, 0x42105},
        {"send sensor 42105#00010100", Verb::kSend, 0},
        {"add sensor temperature 42106 temp=20", Verb::kAdd, 0},
        {"remove 42106", Verb::kRemove, 0x42106},
    };
    for (const Good& g : good) {
        sim::CanCommand command;
        std::string error;
        ASSERT_TRUE(sim::ParseCanCommand(g.line, networks, &command, &error))
            << g.line << ": " << error;
        EXPECT_EQ(command.verb, g.verb) << g.line;
        EXPECT_EQ(command.id, g.id) << g.line;
    }
    sim::CanCommand late;
    std::string error;
    // late's parameter is read as decimal, 30, while wrong-id's is a hex identifier. CanFaultText
    // writes each back in the form it was read.
    ASSERT_TRUE(sim::ParseCanCommand("fault 1 late 30", networks, &late, &error));
    EXPECT_EQ(late.fault, CanTestNode::Fault::kLate);
    EXPECT_EQ(late.faultParameter, 30u);
    EXPECT_EQ(sim::CanFaultText(late.fault, late.faultParameter), "late 30");
    EXPECT_EQ(sim::CanFaultText(CanTestNode::Fault::kWrongReplyId, 0x42186), "wrong-id 42186");

    // Refused: words after devices, missing or empty settings, a parameter on silent, a missing,
    // zero or non-numeric delay, long-dlc 8, babbling 101, an unknown network, kind or verb, and
    // an id too large. Each refusal must give a reason.
    for (const char* bad : {"",
                            "   ",
                            "devices now",
                            "set",
                            "set 42105",
                            "set 42105 temp",
                            "set 42105 =3",
                            "set xyz temp=3",
                            "set 42105 temp=",
                            "fault 42105",
                            "fault 42105 melted",
                            "fault 42105 silent 3",
                            "fault 42105 late",
                            "fault 42105 late 0",
                            "fault 42105 late x",
                            "fault 42105 long-dlc 8",
                            "fault 42105 babbling 101",
                            "send sensor",
                            "send can9 1#00",
                            "send sensor 1#0",
                            "add sensor",
                            "add sensor heater 42106",
                            "add bus light 1",
                            "add sensor light 123456789",
                            "remove",
                            "remove 1 2",
                            "reboot"}) {
        sim::CanCommand command;
        std::string why;
        EXPECT_FALSE(sim::ParseCanCommand(bad, networks, &command, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST(CanDeviceList, LinesItCannotTakeAreReportedAndLeftOut) {
    const std::string text =
        "# a comment\n"
        "sensor light 42005\n"
        "\n"
        "  sensor temperature 0x42105 temp=30   # the sign\n"
        "sensor temperature 42105\n"
        "sensor heater 42107\n"
        "bus light 42108\n"
        "sensor light 4200G\n"
        "sensor light 42109 gain\n";
    std::vector<std::string> problems;
    const std::vector<sim::CanDeviceSpec> devices =
        sim::ParseCanDeviceList(text, {"sensor"}, &problems);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].id, 0x42105u);
    // Only temp=30 is kept; the trailing # text is not part of the settings.
    EXPECT_EQ(devices[1].settings, (sim::CanSettings{{"temp", "30"}}));
    ASSERT_EQ(problems.size(), 5u);
    EXPECT_EQ(problems[0].rfind("can-devices line 5: ", 0), 0u) << problems[0];
    EXPECT_EQ(problems[4].rfind("can-devices line 9: ", 0), 0u) << problems[4];

    std::string many;
    // One line more than kMaxCanDevices: the extra device is left out and reported once.
    for (uint32_t i = 0; i <= sim::kMaxCanDevices; ++i) {
        many += "sensor light " + std::to_string(i + 1) + "\n";
    }
    problems.clear();
    EXPECT_EQ(sim::ParseCanDeviceList(many, {"sensor"}, &problems).size(), sim::kMaxCanDevices);
    EXPECT_EQ(problems.size(), 1u);
    EXPECT_EQ(
        sim::ParseCanDeviceList(sim::FormatCanDeviceList(devices), {"sensor"}, &problems).size(),
        2u)
        << "a written list reads back";
}

class CanDevicesTest : public ::testing::Test {
protected:
    CanDevicesTest() { network_.Attach(&controller_); }
    // Detach runs in the destructor's body, before any member is destroyed, so devices_ leaves
    // network_ while both still exist.
    ~CanDevicesTest() override { devices_.Detach(); }

    std::string List() { return ReadFile(dir_.Path() / "can-devices"); }

    // dir_ is declared before devices_, so the directory exists before devices_ is built from
    // paths inside it.
    TempDir dir_;
    sim::CanNetwork network_{"sensor"};
    CanTestNode controller_;
    // The arguments are the network names, the device list file and the directory for the network
    // logs.
    sim::CanDevices devices_{
        {"sensor"}, (dir_.Path() / "can-devices").string(), (dir_.Path() / "can").string()};
};

TEST_F(CanDevicesTest, ANewBoardGetsTheFactoryListWhichAddAndRemoveRewrite) {
    std::vector<std::string> problems;
    // On a fresh directory Load writes the factory list without reporting a problem.
    devices_.Load(&problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_NE(List().find("sensor light 42005\nsensor temperature 42105\n"), std::string::npos)
        << List();
    // The second argument is the time base the log's candump stamps count from, as the log test
    // shows.
    devices_.Attach(&network_, 1700000000);
    EXPECT_EQ(network_.Nodes(), 4u) << "controller, two sensors, the log";

    // add and remove rewrite the list file at once and attach or detach the node, so the node
    // count follows.
    EXPECT_EQ(devices_.Execute("add sensor temperature 42106 temp=40"), "ok\n");
    EXPECT_EQ(devices_.Execute("add sensor light 42106"), "error: a device with id 42106 exists\n");
    EXPECT_NE(List().find("sensor temperature 42106 temp=40\n"), std::string::npos) << List();
    EXPECT_EQ(network_.Nodes(), 5u);
    EXPECT_EQ(devices_.Execute("remove 42005"), "ok\n");
    EXPECT_EQ(devices_.Execute("remove 42005"), "error: no device 42005\n");
    EXPECT_EQ(List().find("42005"), std::string::npos);
    EXPECT_EQ(network_.Nodes(), 4u);

    // The next start reads the list as written.
    sim::CanDevices again({"sensor"}, (dir_.Path() / "can-devices").string(), "");
    again.Load(&problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(again.Count(), 2u);
    ASSERT_NE(again.Find(0x42106), nullptr);
    EXPECT_EQ(std::string(again.Find(0x42106)->Kind()), "temperature");
}

TEST_F(CanDevicesTest, SetIsAllOrNothingAndFaultsReachTheDevice) {
    std::vector<std::string> problems;
    devices_.Load(&problems);
    devices_.Attach(&network_, 0);
    // A set applies all its settings or none. The second line fails on ident=70000, beyond 16
    // bits, so temp=20 is not applied either, and level is no setting of this kind.
    EXPECT_EQ(devices_.Execute("set 42105 temp=83 ident=7"), "ok\n");
    EXPECT_EQ(devices_.Execute("set 42105 temp=20 ident=70000").rfind("error: ident", 0), 0u);
    EXPECT_EQ(devices_.Execute("set 42105 level=3").rfind("error: ", 0), 0u);
    EXPECT_EQ(devices_.Execute("set 42999 temp=3"), "error: no device 42999\n");
    // ident 7 is listed with four hex digits.
    EXPECT_EQ(devices_.Find(0x42105)->Settings(), "temp=83 ident=0x0007");
    EXPECT_EQ(devices_.Execute("fault 42105 silent"), "ok\n");
    EXPECT_EQ(devices_.Find(0x42105)->CurrentFault(), CanTestNode::Fault::kSilent);
    // The listing has one line per device with its settings, fault and counters, and it ends with
    // ok.
    const std::string listing = devices_.Execute("devices");
    EXPECT_NE(listing.find("=sensor temperature 42105 temp=83 ident=0x0007 fault=silent heard=0 "
                           "answers=0\n"),
              std::string::npos)
        << listing;
    EXPECT_EQ(listing.substr(listing.size() - 3), "ok\n");
    // set changes only the running device.
    EXPECT_EQ(List().find("temp=83"), std::string::npos) << "set changes no list entry";
}

TEST_F(CanDevicesTest, TheLogHoldsEveryFrameOnTheNetworkAsCandumpWritesIt) {
    std::vector<std::string> problems;
    devices_.Load(&problems);
    devices_.Attach(&network_, 1700000000);
    // The stamps advance 10 ms a tick. The request and the injected 123#AB, sent after tick 1, are
    // logged at .02. The sensor's reply, 0x19 for its initial 25 degrees, is logged at .04.
    network_.Tick();  // tick 1
    controller_.Send(Frame(0x42105, {0, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(devices_.Execute("send sensor 123#AB"), "ok\n");
    for (int i = 0; i < 150; ++i) {
        network_.Tick();
    }
    const std::string log = ReadFile(dir_.Path() / "can" / "sensor.log");
    EXPECT_EQ(log,
              "(1700000000.020000) sensor 00042105#0001010000000000\n"
              "(1700000000.020000) sensor 123#AB\n"
              "(1700000000.040000) sensor 00042185#4001011900000000\n");
    // Once detached, the network no longer runs and send is refused.
    devices_.Detach();
    EXPECT_EQ(devices_.Execute("send sensor 123#AB"), "error: the network sensor is not running\n");
}

TEST(CanLog, StartsAFreshFileBeyondItsSize) {
    TempDir dir;
    const std::string path = (dir.Path() / "can" / "sensor.log").string();
    sim::CanNetwork network("sensor");
    sim::CanLog log("sensor", path, 100);
    CanTestNode node;
    network.Attach(&node);
    network.Attach(&log);
    // Lines of 44 characters: the file starts again after every third.
    for (int i = 0; i < 7; ++i) {
        node.Send(Frame(0x42105, {0, 1, 1, 0, 0, 0, uint8_t(i), 0}));
        network.Tick();
        network.Tick();
    }
    EXPECT_EQ(log.Logged(), 7u);
    const std::string old = ReadFile(path + ".1");
    EXPECT_EQ(std::count(old.begin(), old.end(), '\n'), 3) << old;
    EXPECT_NE(old.find("#0001010000000300\n"), std::string::npos) << "lines 4-6: " << old;
    EXPECT_EQ(ReadFile(path), "(0.130000) sensor 00042105#0001010000000600\n");
    // The log only listens, so none of the seven frames is acknowledged.
    EXPECT_EQ(node.Unacknowledged(), 7u) << "the log never acknowledges";
}

// Host threads queue their lines; the kernel's tick runs them and hands the replies back.
TEST_F(CanDevicesTest, SubmittedLinesWaitForATickOrTimeOut) {
    std::vector<std::string> problems;
    devices_.Load(&problems);
    devices_.Attach(&network_, 0);
    // A line that does not parse is answered at once. A valid line that no tick runs waits the
    // given time and is then dropped unapplied.
    EXPECT_EQ(devices_.Submit("set 42105 temp=", nullptr, 10).rfind("error: ", 0), 0u)
        << "refused before it is queued";
    EXPECT_EQ(devices_.Submit("set 42105 temp=50", nullptr, 50),
              "error: the board is not running (no CAN tick took the command)\n");
    EXPECT_EQ(devices_.Find(0x42105)->Settings(), "temp=25 ident=0x0100") << "dropped";

    std::atomic<bool> stop{false};
    // This thread stands in for the kernel's tick, calling Tick every millisecond until stopped.
    std::thread clock([&] {
        while (!stop) {
            devices_.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The server hands each line and its stop flag to Submit, which waits until the ticking thread
    // has run the line.
    sim::ControlSocketServer server([this](const std::string& line, const std::atomic<bool>* s) {
        return devices_.Submit(line, s);
    });
    std::string error;
    ASSERT_TRUE(server.Start((dir_.Path() / "can.sock").string(), &error)) << error;
    sim::ControlSocketClient client;
    ASSERT_TRUE(client.Connect((dir_.Path() / "can.sock").string()));
    std::vector<std::string> data;
    // After the devices request, data holds two lines, and the second shows the temperature sensor
    // at temp=50 from the line before.
    EXPECT_TRUE(client.Ask("set 42105 temp=50", &data, &error)) << error;
    EXPECT_TRUE(client.Ask("devices", &data, &error)) << error;
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[1].rfind("sensor temperature 42105 temp=50 ", 0), 0u) << data[1];
    // An error reply makes Ask return false.
    EXPECT_FALSE(client.Ask("fault 42105 melted", &data, &error));
    // The server stops while the clock still ticks, so no line it submitted waits on a tick that
    // has ended; only then is the clock thread stopped and joined.
    server.Stop();
    stop = true;
    clock.join();
}

}  // namespace
}  // namespace can_devices_test
