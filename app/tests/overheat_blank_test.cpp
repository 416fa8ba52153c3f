// The overheat blank of the wired controller on the stepped clock, with the sign and the factory
// list's sign temperature sensor (0x42105) simulated: what a restart during the blank brings
// back, and what becomes of the activations a central system makes while the sign is blank.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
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

    // Boots with the sign, the sign sensor at 25 and the traps recorded; waits for its reading.
    void Start() {
        BootWithSign();
        sensor_ = std::make_unique<sim::TemperatureSensorModel>(0x42105);
        can_->SensorNetwork().Attach(sensor_.get());
        ntcip_set_send_trap(&RecordTrap);
        Traps().clear();
        ASSERT_TRUE(Await([] { return g_DataBase.Get(dbo::tempMaxSignHousing) == 25; }))
            << "the sign sensor's first reading";
    }
    void RestartBoard(Restart how) {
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
        Shutdown();
        wiring_.reset();
        EndOfBoot();
        sign_.reset();
        sensor_.reset();
        Start();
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
    uint32_t Activate(uint8_t type, uint16_t number, uint16_t crc) {
        uint32_t error = 0;
        InThread([&] {
            error = mib_test::MibClient().SetText(kActivate, Code(type, number, crc)).error;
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

        Shutdown();
        wiring_.reset();
        EndOfBoot();
        sign_.reset();
        sensor_.reset();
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
