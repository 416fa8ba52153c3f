// The power supply table: rows packed in registration order, handles, the failure map, the
// power-error bit, the summary by type, and the latched failure trap.
#include "devices/power_supply_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/tests/dcio_fixture.h"

namespace power_supply_table_test {
namespace {

using testing_support::SentTraps;

// Fixture that calls the fixture's power_ table through RunInThread; calls made outside it, as in
// the last test, fail to take the table's mutex.
class PowerTableTest : public testing_support::DcioBoardTest {
protected:
    // The handle starts at 0 and stays 0 unless the call writes it; a refused registration fails
    // the test, tagged with its description.
    uint16_t Register(const char* description, uint8_t type, const char* status = "OK") {
        uint16_t handle = 0;
        bool ok = false;
        RunInThread([&] { ok = power_.RegisterPowerSupply(&handle, description, status, type); });
        EXPECT_TRUE(ok) << description;
        return handle;
    }
    void Fail(uint16_t handle, const char* text = "FAILED") {
        // Status 3 is what dmsPowerStatus then shows for the row, and the text lands in
        // dmsPowerMfrStatus.
        RunInThread([&] { power_.SetPowerSupplyError(handle, 3, text); });
    }
    void Clear(uint16_t handle) {
        RunInThread([&] { power_.ClearPowerSupplyError(handle, "OK"); });
    }
    std::string Description(uint32_t row) { return s_.Text(dbo::dmsPowerDescription, row); }
    std::vector<uint8_t> Map() { return s_.Octets(dbo::dmsPowerFailureStatusMap); }
    std::vector<uint8_t> Summary() { return s_.Octets(dbo::nvdotSupplyStatus); }
    // SentTraps is a flat list of (trap number, shortErrorStatus) pairs, so stepping by two visits
    // only the numbers; it counts trap 4 over everything sent so far.
    int Traps() {
        int n = 0;
        for (size_t i = 0; i < SentTraps().size(); i += 2) {
            n += SentTraps()[i] == 4 ? 1 : 0;
        }
        return n;
    }
};

TEST_F(PowerTableTest, RowsStayPackedWhenOneGoes) {
    const uint16_t p1 = Register("P1", 1);
    const uint16_t p2 = Register("P2", 2);
    const uint16_t p3 = Register("P3", 5);
    // Handles start at 1 and follow registration order.
    EXPECT_EQ((std::vector<uint16_t>{p1, p2, p3}), (std::vector<uint16_t>{1, 2, 3}));
    Fail(p3);
    RunInThread([&] {
        power_.SetPowerSupplyVoltage(p2, 240);
        // Removing P1 shifts P2 and P3 up to rows 0 and 1, and each row's voltage, type, status
        // and texts move with it.
        power_.UnRegisterPowerSupply(p1);
    });
    EXPECT_EQ(store_.Get(dbo::dmsPowerNumRows), 2u);
    EXPECT_EQ(Description(0), "P2");
    EXPECT_EQ(store_.Get(dbo::dmsPowerVoltage, 0), 240u);
    EXPECT_EQ(store_.Get(dbo::dmsPowerType, 0), 2u);
    EXPECT_EQ(Description(1), "P3");
    EXPECT_EQ(store_.Get(dbo::dmsPowerStatus, 1), 3u);
    EXPECT_EQ(s_.Text(dbo::dmsPowerMfrStatus, 1), "FAILED");
    EXPECT_EQ(Description(2), "") << "the freed row is cleared";
    // The freed last row is reset to status 2, type 0 and an empty description.
    EXPECT_EQ(store_.Get(dbo::dmsPowerStatus, 2), 2u);
    EXPECT_EQ(store_.Get(dbo::dmsPowerType, 2), 0u);
    // A row's failure bit is bit r%8 of octet r/8, low bit first, so P3, now on row 1, gives 0x02.
    EXPECT_EQ(Map(), (std::vector<uint8_t>{0x02})) << "P3's bit moved with it";
    RunInThread([&] { power_.SetPowerSupplyVoltage(p3, 12); });
    EXPECT_EQ(store_.Get(dbo::dmsPowerVoltage, 1), 12u);
    // The handle stays bound to its supply after the shift, and RowOf follows the new row.
    EXPECT_EQ(power_.RowOf(p3), 1);
    RunInThread([&] {
        // An already removed handle and an unknown one are both ignored, so the row count stays 2.
        power_.UnRegisterPowerSupply(p1);  // gone already: nothing
        power_.SetPowerSupplyError(999, 3, "X");
    });
    EXPECT_EQ(store_.Get(dbo::dmsPowerNumRows), 2u);
    // Handles are not reused: after 1, 2 and 3 the next is 4, though only two rows are live.
    EXPECT_EQ(Register("P4", 1), 4) << "handles count on";
}

// Trap 4 once per failure episode, re-armed once no failure (other than a module's
// communication error) remains; the error bit and the type summary follow the failed rows.
TEST_F(PowerTableTest, TwoFailuresGiveOneTrap) {
    const uint16_t a = Register("MAINS", 1);
    const uint16_t b = Register("LAMP SUPPLY", 2);
    const uint16_t module = Register("MODULE 3", 3);
    // One step and what should follow it: the running trap count, ErrorBits() & 4, the type
    // summary and the failure map.
    struct Step {
        const char* what;
        bool fails;
        uint16_t handle;
        int traps;
        uint32_t errorBit;
        std::vector<uint8_t> summary;
        std::vector<uint8_t> map;
    };
    const Step steps[] = {
        {"a fails", true, a, 1, 4, {0, 0x01}, {0x01}},
        {"b fails", true, b, 1, 4, {0, 0x21}, {0x03}},
        {"a clears", false, a, 1, 4, {0, 0x20}, {0x02}},
        {"a fails again: still latched", true, a, 1, 4, {0, 0x21}, {0x03}},
        {"a clears", false, a, 1, 4, {0, 0x20}, {0x02}},
        {"b clears: re-armed", false, b, 1, 0, {0, 0}, {0x00}},
        {"b fails: a new episode", true, b, 2, 4, {0, 0x20}, {0x02}},
    };
    // SentTraps is never cleared here, so traps is a running total that rises only on a failure
    // after the latch has been re-armed.
    for (const Step& s : steps) {
        s.fails ? Fail(s.handle) : Clear(s.handle);
        EXPECT_EQ(Traps(), s.traps) << s.what;
        EXPECT_EQ(s_.ErrorBits() & 4, s.errorBit) << s.what;
        EXPECT_EQ(Summary(), s.summary) << s.what;
        EXPECT_EQ(Map(), s.map) << s.what;
    }
    Clear(b);
    // The module's row is row 2, so the map shows 0x04 and the error bit is set, but a failure
    // whose text starts with COMM ERROR sends no trap.
    RunInThread([&] { power_.SetPowerSupplyError(module, 3, "COMM ERROR 7"); });
    EXPECT_EQ(Traps(), 2) << "a module's communication error sends none";
    EXPECT_EQ(s_.ErrorBits() & 4, 4u);
    EXPECT_EQ(Map(), (std::vector<uint8_t>{0x04}));
    // Clear(b) re-armed the latch, and the module's communication error does not hold it, so this
    // failure sends the third trap.
    Fail(a);
    EXPECT_EQ(Traps(), 3);
    Clear(a);
    EXPECT_FALSE(power_.TrapLatched()) << "only the module's communication error is left";
    // The latch is clear, yet the error bit stays on for the module's failed row.
    EXPECT_EQ(s_.ErrorBits() & 4, 4u);
    // Each trap carries shortErrorStatus with the failure it announces already in it.
    ASSERT_EQ(SentTraps().size(), 6u);
    // The odd entries hold the shortErrorStatus each trap carried.
    for (size_t i = 1; i < SentTraps().size(); i += 2) {
        EXPECT_EQ(SentTraps()[i] & 4, 4u) << "trap " << i / 2;
    }
}

// The count is one octet: 255 rows, not the 300 the objects have room for.
TEST_F(PowerTableTest, AsManyRowsAsTheCountHolds) {
    // 255 registrations take handles 1 to 255 on rows 0 to 254.
    for (int i = 0; i < 255; ++i) {
        Register("S", 6);
    }
    uint16_t handle = 0;
    bool ok = true;
    RunInThread([&] { ok = power_.RegisterPowerSupply(&handle, "ONE TOO MANY", "", 1); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(store_.Get(dbo::dmsPowerNumRows), 255u);
    // Handle 255 is row 254, which is octet 254/8 = 31, bit 254%8 = 6, giving 0x40; 255 rows need
    // ceil(255/8) = 32 octets.
    Fail(255);
    EXPECT_EQ(Map().size(), 32u);
    EXPECT_EQ(Map()[31], 0x40) << "row 254";
}

// A bare store and table used off the fixture's thread: each call fails to take the mutex, logs it
// and leaves the store alone.
TEST(PowerTable, WithoutItsMutexNothingChanges) {
    CDataBase store(64 * 1024);
    CPowerSupplyTable table(store);
    // Cleared before the sink is set, so the searches only see this test's output; the sink is
    // removed before the checks.
    testing_support::Captured().clear();
    DebugSetSink(&testing_support::Capture);
    uint16_t handle = 0;
    EXPECT_FALSE(table.RegisterPowerSupply(&handle, "P", "", 1));
    table.SetPowerSupplyError(1, 3, "X");
    DebugSetSink(nullptr);
    EXPECT_EQ(store.Get(dbo::dmsPowerNumRows), 0u);
    EXPECT_NE(testing_support::Captured().find(
                  "CPowerSupplyTable::RegisterPowerSupply: tx_mutex_get failed\n"),
              std::string::npos);
    EXPECT_NE(testing_support::Captured().find(
                  "CPowerSupplyTable::SetPowerSupplyError: tx_mutex_get failed\n"),
              std::string::npos);
}

}  // namespace
}  // namespace power_supply_table_test
