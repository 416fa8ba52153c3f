// The overheat blank of the wired controller on the stepped clock, with the sign and the factory
// list's sign temperature sensor (0x42105) simulated: what a restart during the blank brings
// back, and what becomes of the activations a central system makes while the sign is blank.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/system_wiring.h"
#include "app/tests/wired_boot_fixture.h"
#include "display/display.h"
#include "ntcip/send_trap.h"
#include "ntcip/snmp_pdu.h"
#include "ntcip/tests/mib_test_client.h"
#include "platform/kernel/kernel.h"
#include "platform/monitor/monitor.h"
#include "platform/sim/nvram.h"
#include "platform/sim/temperature_sensor_model.h"
#include "render/msg_activation_code.h"
#include "render/msg_id_code.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace overheat_blank_test {
namespace {

using app_test::kSensorPeriod;
using app_test::WiredBoot;

const std::string kDms = "1.3.6.1.4.1.1206.4.2.3";
const std::string kEntry = kDms + ".5.8.1";
const std::string kActivate = kDms + ".6.3.0";
const std::string kReset = kDms + ".6.2.0";

// The overheat protection's traps sent (enterprise-specific 2 and 8), by number.
std::vector<uint32_t>& Traps() {
    static std::vector<uint32_t> traps;
    return traps;
}
int RecordTrap(uint32_t generic, uint32_t specific, uint32_t, const trap_varbind*) {
    if (generic == 6 && (specific == 2 || specific == 8)) {
        Traps().push_back(specific);
    }
    return 1;
}

enum class Restart { kSoftwareReset, kWatchdog, kPowerCut };

class OverheatBlank : public WiredBoot {
protected:
    ~OverheatBlank() override { ntcip_set_send_trap(nullptr); }

    // Boots with the sign, the sign sensor at the given temperature and the traps recorded;
    // waits for its reading.
    void Start(int degrees = 25) {
        BootWithSign();
        sensor_ = std::make_unique<sim::TemperatureSensorModel>(0x42105);
        std::string error;
        ASSERT_TRUE(sensor_->Set("temp", std::to_string(degrees), &error)) << error;
        can_->SensorNetwork().Attach(sensor_.get());
        ntcip_set_send_trap(&RecordTrap);
        Traps().clear();
        ASSERT_TRUE(Await([degrees] {
            return int8_t(g_DataBase.Get(dbo::tempMaxSignHousing)) == degrees;
        })) << "the sign sensor's first reading";
    }
    // The board and its sign and sensor gone, its directory kept.
    void PowerOff() {
        Shutdown();
        wiring_.reset();
        EndOfBoot();
        sign_.reset();
        sensor_.reset();
    }
    // A restart; the sensor reads `degrees` after it. A power cut keeps the board off for
    // offSeconds (its battery-backed clock runs on).
    void RestartBoard(Restart how, int degrees = 25, int64_t offSeconds = 0) {
        if (how == Restart::kSoftwareReset) {
            EXPECT_EQ(Set(kReset, 1), 0u);
        } else if (how == Restart::kWatchdog) {
            kernel::Post(
                [] { monitor::Monitor::Active()->Reset(monitor::RestartCause::Watchdog, 0); });
        }
        if (how != Restart::kPowerCut) {
            ASSERT_TRUE(Await([this] { return monitor_->Cause() != monitor::RestartCause::None; }))
                << "the board restarts";
        }
        PowerOff();
        if (offSeconds != 0) {
            sim::Nvram nvram;
            ASSERT_TRUE(nvram.Open(dir_.string()));
            nvram.SetClockOffsetUs(nvram.ClockOffsetUs() + offSeconds * sim::Nvram::kUsPerSecond);
            nvram.Close();
        }
        Start(degrees);
    }
    static uint32_t Now() { return g_DataBase.GetRegisterTime(dbo::globalTime); }
    // Advances until the global time reaches t.
    void AwaitTime(uint32_t t) {
        while (Now() < t) {
            Advance(100);
        }
    }

    // Advances in sensor periods until the condition holds (at most two minutes of the board).
    bool Await(const std::function<bool()>& done) {
        for (ULONG t = 0; t < 24 * kSensorPeriod; t += kSensorPeriod / 10) {
            if (done()) {
                return true;
            }
            Advance(kSensorPeriod / 10);
        }
        return done();
    }
    void Heat(int degrees) {
        std::string error;
        ASSERT_TRUE(sensor_->Set("temp", std::to_string(degrees), &error)) << error;
        ASSERT_TRUE(Await([degrees] {
            return int8_t(g_DataBase.Get(dbo::tempMaxSignHousing)) == degrees;
        })) << "the sensor reads "
            << degrees;
        Advance(4 * app_test::kPeripheralPeriod);  // the protection's steps on the reading
    }

    // An SNMP set over the MIB engine; its error status.
    uint32_t Set(const std::string& oid, uint32_t value) {
        uint32_t error = 0;
        InThread([&] { error = mib_test::MibClient().SetInt(oid, value).error; });
        return error;
    }
    uint32_t Set(const std::string& oid, const std::string& text) {
        uint32_t error = 0;
        InThread([&] { error = mib_test::MibClient().SetText(oid, text).error; });
        return error;
    }
    // Changeable message n, validated by the display; its CRC.
    uint16_t Store(uint16_t n, const std::string& text, uint32_t runTimePriority) {
        const std::string row = ".3." + std::to_string(n);
        EXPECT_EQ(Set(kEntry + ".9" + row, 6), 0u);
        Advance(20);
        EXPECT_EQ(Set(kEntry + ".3" + row, text), 0u);
        EXPECT_EQ(Set(kEntry + ".8" + row, runTimePriority), 0u);
        EXPECT_EQ(Set(kEntry + ".9" + row, 7), 0u);
        Advance(20);
        EXPECT_EQ(g_DataBase.Get(dbo::dmsMessageStatus, n - 1u), 4u) << "message " << n;
        return uint16_t(g_DataBase.Get(dbo::dmsMessageCRC, n - 1u));
    }
    static std::string Code(uint8_t type, uint16_t number, uint16_t crc,
                            uint16_t duration = 65535) {
        CMsgActivationCode code;
        code.duration = duration;
        code.priority = 255;
        code.memoryType = type;
        code.messageNumber = number;
        code.crc = crc;
        const uint8_t central[4] = {10, 0, 2, 2};
        std::copy(central, central + 4, code.sourceAddress);
        code.Pack();
        return std::string(reinterpret_cast<const char*>(code.raw), sizeof code.raw);
    }
    // A set of dmsActivateMessage as the agent answers it: genErr when the sign refuses it.
    uint32_t Activate(uint8_t type, uint16_t number, uint16_t crc, uint16_t duration = 65535) {
        uint32_t error = 0;
        InThread([&] {
            error =
                mib_test::MibClient().SetText(kActivate, Code(type, number, crc, duration)).error;
            if (error == 0 && display_activate_requested_message()) {
                error = kSnmpGenErr;
            }
        });
        Advance(20);
        return error;
    }
    // The message on the sign, "type/number", and whether the sign's last frame is lit.
    static std::string Shown() {
        uint8_t raw[CMsgIDCode::kSize] = {};
        g_DataBase.ReadText(dbo::dmsMsgTableSource, raw, sizeof raw);
        CMsgIDCode id;
        id.Unpack(raw);
        return std::to_string(id.memoryType) + "/" + std::to_string(id.messageNumber);
    }
    bool Lit() {
        Advance(20);
        const sim::SinkFrame frame = sign_->Sink().Latest();
        for (uint8_t p : frame.pixels) {
            if (p != 0) {
                return true;
            }
        }
        return false;
    }
    // At 86 the protection dims, then blanks the sign with trap 2.
    void BlankAt86() {
        Heat(86);
        ASSERT_TRUE(Await([] { return Shown() == "7/1"; })) << "the overheat blank";
        EXPECT_FALSE(Lit());
        EXPECT_EQ(Traps(), std::vector<uint32_t>{2});
        Traps().clear();
    }

    std::unique_ptr<sim::TemperatureSensorModel> sensor_;
};

// Message 1 on the sign, blanked at 86, then a restart (dmsSWReset, a watchdog bite, a power
// cut). The blank is never what the start brings back: message 1 is on again. Read at 31, the
// sign stays lit with no trap; still at 86, the protection starts from normal and blanks it
// again (trap 2), and cooling to 31 brings message 1 back with trap 8.
TEST_F(OverheatBlank, ARestartDuringTheBlankBringsBackTheMessageItCovered) {
    struct Case {
        const char* name;
        Restart how;
        std::vector<int> readings;  // after the restart, the last one 31
        std::vector<uint32_t> traps;
    };
    const Case cases[] = {
        {"dmsSWReset, read 31", Restart::kSoftwareReset, {31}, {}},
        {"watchdog, read 31", Restart::kWatchdog, {31}, {}},
        {"power cut, read 31", Restart::kPowerCut, {31}, {}},
        {"dmsSWReset, still 86, then 31", Restart::kSoftwareReset, {86, 31}, {2, 8}},
        {"power cut, still 86, then 31", Restart::kPowerCut, {86, 31}, {2, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        const uint16_t crc = Store(1, "HI", 1);
        ASSERT_EQ(Activate(3, 1, crc), 0u);
        ASSERT_EQ(Shown(), "3/1");
        BlankAt86();

        RestartBoard(c.how);
        EXPECT_EQ(Shown(), "3/1") << "the start brings back the message the blank covered";
        for (int t : c.readings) {
            Heat(t);
            EXPECT_EQ(Shown(), t == 31 ? "3/1" : "7/1") << t;
            EXPECT_EQ(Lit(), t == 31) << t;
        }
        Advance(4 * kSensorPeriod);
        EXPECT_EQ(Shown(), "3/1");
        EXPECT_TRUE(Lit());
        EXPECT_EQ(Traps(), c.traps);
        EXPECT_EQ(g_DataBase.Get(dbo::shortErrorStatus) & 0x80u, 0u);

        PowerOff();
        std::filesystem::remove_all(dir_);
    }
}

// A message of a duration on the sign, blanked at 86 from about ten seconds after its activation
// until 3.5 minutes after it, when the sign cools to 31 (trap 8). A restart during the blank
// (with the sign still hot, so that the protection blanks it again) changes nothing: the message
// keeps its end. The 3-minute one has ended when the blank lifts (the end-duration message,
// source mode 14); the 120-minute one comes back with the whole minutes left to its end, 116.
// A power cut (30 s off) counts its time off as part of the blank; this board knows no power
// loss from a restart, so its start is a reset's (source mode 11).
TEST_F(OverheatBlank, TheCoveredMessageKeepsItsEndAcrossARestart) {
    struct Case {
        const char* name;
        uint16_t duration;
        std::optional<Restart> restart;  // during the blank
        const char* shownWhenCooled;
        uint32_t sourceMode;  // dmsMsgSourceMode when cooled
        uint32_t remaining;   // dmsMessageTimeRemaining when cooled
    };
    const Case cases[] = {
        {"3 minutes, no restart", 3, std::nullopt, "7/1", 14, 65535},
        {"3 minutes, dmsSWReset", 3, Restart::kSoftwareReset, "7/1", 14, 65535},
        {"3 minutes, power cut", 3, Restart::kPowerCut, "7/1", 14, 65535},
        {"120 minutes, no restart", 120, std::nullopt, "3/1", 8, 116},
        {"120 minutes, dmsSWReset", 120, Restart::kSoftwareReset, "3/1", 11, 116},
        {"120 minutes, power cut", 120, Restart::kPowerCut, "3/1", 11, 116},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        const uint16_t crc = Store(1, "HI", 1);
        ASSERT_EQ(Activate(3, 1, crc, c.duration), 0u);
        const uint32_t activated = Now();
        ASSERT_EQ(Shown(), "3/1");
        ASSERT_EQ(g_DataBase.Get(dbo::dmsMessageTimeRemaining), c.duration);
        BlankAt86();

        if (c.restart) {
            AwaitTime(activated + 120);
            RestartBoard(*c.restart, 86, *c.restart == Restart::kPowerCut ? 30 : 0);
            ASSERT_TRUE(Await([] { return !Traps().empty(); })) << "blanked again";
            EXPECT_EQ(Traps(), std::vector<uint32_t>{2});
            EXPECT_EQ(Shown(), "7/1");
            EXPECT_FALSE(Lit());
            Traps().clear();
        }
        AwaitTime(activated + 210);
        Heat(31);
        EXPECT_EQ(Traps(), std::vector<uint32_t>{8});
        EXPECT_EQ(Shown(), c.shownWhenCooled);
        EXPECT_EQ(g_DataBase.Get(dbo::dmsMsgSourceMode), c.sourceMode);
        EXPECT_EQ(g_DataBase.Get(dbo::dmsMessageTimeRemaining), c.remaining);

        PowerOff();
        std::filesystem::remove_all(dir_);
    }
}

// Message 1 on the sign, blanked at 86. A central system activates (a) a valid message of
// run-time priority 200, (b) a valid one of priority 1, (c) a message not valid, (d) message 1
// with a wrong CRC, (e) a number the changeable table does not have. (a) and (b) wait: noError,
// the sign blank. (c)-(e) are refused at the set with the errors they get outside the blank.
// Cooled to 31 (trap 8), the sign shows the waiting message, or message 1 again.
TEST_F(OverheatBlank, ActivationsDuringTheBlank) {
    struct Case {
        const char* name;
        uint16_t number;
        bool wrongCrc;
        uint32_t error;  // dmsActivateMsgError, outside the blank and during it
        const char* shownWhenCooled;
    };
    const Case cases[] = {
        {"(a) valid, priority 200", 2, false, 2, "3/2"},
        {"(b) valid, priority 1", 3, false, 2, "3/3"},
        {"(c) not valid", 4, false, 4, "3/1"},
        {"(d) wrong CRC", 1, true, 7, "3/1"},
        {"(e) an unused number", 501, false, 6, "3/1"},
    };
    Start();
    const uint16_t crc1 = Store(1, "HI", 1);
    const uint16_t crcs[] = {0, crc1, Store(2, "OK", 200), Store(3, "GO", 1)};
    EXPECT_EQ(Set(kEntry + ".9.3.4", 6), 0u);  // message 4 left modifying
    Advance(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Activate(3, 1, crc1), 0u);
        ASSERT_EQ(Shown(), "3/1");
        const uint16_t crc = c.wrongCrc     ? uint16_t(crc1 ^ 0x5A5A)
                             : c.number < 4 ? crcs[c.number]
                                            : 0;
        const uint32_t status = c.error == 2 ? 0u : uint32_t(kSnmpGenErr);
        if (c.error != 2) {
            EXPECT_EQ(Activate(3, c.number, crc), status) << "outside the blank";
            EXPECT_EQ(g_DataBase.Get(dbo::dmsActivateMsgError), c.error) << "outside the blank";
            EXPECT_EQ(Shown(), "3/1");
        }

        BlankAt86();
        EXPECT_EQ(Activate(3, c.number, crc), status);
        EXPECT_EQ(g_DataBase.Get(dbo::dmsActivateMsgError), c.error);
        EXPECT_EQ(g_DataBase.Get(dbo::shortErrorStatus) & 0x80u, c.error == 2 ? 0u : 0x80u);
        EXPECT_EQ(Shown(), "7/1") << "the sign stays blank";

        Heat(31);
        EXPECT_EQ(Traps(), std::vector<uint32_t>{8});
        Traps().clear();
        EXPECT_EQ(Shown(), c.shownWhenCooled);
        EXPECT_TRUE(Lit());
        EXPECT_EQ(g_DataBase.Get(dbo::dmsActivateMsgError), 2u);
        EXPECT_EQ(g_DataBase.Get(dbo::shortErrorStatus) & 0x80u, 0u);
    }
}

}  // namespace
}  // namespace overheat_blank_test
