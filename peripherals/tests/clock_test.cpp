// The clock on a simulated board whose time-of-day clock the tests move: start-up, local time
// and daylight-time status, central sets into the board clock, the time the controller was off,
// the differential and zone letters, the adjust request, a bad rule code, and agreement with
// the system's zone database.
#include "peripherals/clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "peripherals/can_layer.h"
#include "peripherals/peripheral_catalog.h"
#include "peripherals/peripheral_task.h"
#include "peripherals/tests/utc_seconds.h"
#include "platform/monitor/monitor.h"
#include "platform/monitor/tests/temp_board.h"
#include "platform/sim/rtc.h"
#include "runtime/post_office.h"
#include "runtime/tests/kernel_fixture.h"
#include "store/rtos_notify_sink.h"

namespace clock_test {
namespace {

using testing_support::Captured;

constexpr int64_t kHostNow = 1709618828;  // the host's clock, fixed for the tests

class ClockTest : public testing_support::KernelTest {
protected:
    ClockTest() {
        sim::Rtc::SetHostClockUs([] { return kHostNow * sim::Rtc::kUsPerSecond; });
        monitor::MonitorConfig config = dir_.Config();
        config.runMonrc = false;
        board_ = monitor_test::TempBoard::Boot(config);
        EXPECT_NE(board_, nullptr);
        store_.SetNotifySink(&sink_);
        store_.SetNotificationEnabled(true);
        // The factory rule: code 3, zone -21600, row 1 begin month 15, the other rows 14.
        Put(dbo::globalDaylightSaving, 3);
        Put(dbo::controllerStandardTimeZone, uint32_t(-21600));
        for (uint32_t row = 0; row < dbo::dstBeginMonth.rows; ++row) {
            Put(dbo::dstBeginMonth, row == 0 ? 15 : 14, row);
        }
        Put(dbo::maxDaylightSavingEvents, 10);
    }
    ~ClockTest() override {
        Shutdown();
        task_.reset();
        board_.reset();
        sim::Rtc::SetHostClockUs(nullptr);
    }

    // The kernel with the "database" event flags; with the peripheral task holding the clock
    // (class 4 only) when asked for.
    void Start(bool task = false) {
        if (task) {
            Put(dbo::brenPeripheralListEdit, 2);
            Put(dbo::rs232PortInSpeed, 9600);
            PeripheralClassTable classes = {
                {peripheral_class::kClock,
                 [this](const pl_list_entry& e) { return CClock::Create(e, store_, &events_); }}};
            CanLayerPowerUp();
            task_ = std::make_unique<CPeripheralTask>(g_PostOffice, StoreObjects(store_),
                                                      std::move(classes));
            task_->Start();
        }
        Boot([this](uint8_t*) {
            ASSERT_EQ(tx_event_flags_create(&events_, "database"), TX_SUCCESS);
            if (task_) {
                task_->SetDatabaseEvents(&events_);
                ASSERT_TRUE(task_->Create(&stacks_));
            }
        });
    }
    // A clock made by its create function with the board clock at `at`, polled once.
    std::unique_ptr<CClock> Started(int64_t at) {
        board_->Rtc().Set(at);
        std::unique_ptr<CClock> clock(static_cast<CClock*>(
            CClock::Create({CPeripheral::kFixedSlot, CClock::kId, 4, ""}, store_, &events_)));
        EXPECT_NE(clock, nullptr);
        if (clock) {
            clock->Poll();
        }
        return clock;
    }

    // Written without notice or validation.
    void Put(const DbObject& object, uint32_t value, uint32_t row = 0) {
        store_.Set(object, value, kDbSkipValidation, row);
    }
    // A central set of globalTime, as the agent makes it.
    void CentralSet(uint32_t seconds) {
        store_.SetRegisterTime(dbo::globalTime, seconds, kDbNotify | kDbIgnoredFlag);
    }
    uint32_t Local() const { return store_.Get(dbo::controllerLocalTime); }
    uint32_t Status() const { return store_.Get(dbo::daylightTimeStatus); }
    int32_t Zone() const { return int32_t(store_.Get(dbo::controllerStandardTimeZone)); }
    uint32_t Registers() const { return store_.GetRegisterTime(dbo::globalTime); }
    int64_t Board() { return board_->Rtc().Now(); }

    monitor_test::TempBoard dir_;
    std::unique_ptr<monitor::Monitor> board_;
    CDataBase store_{256 * 1024};
    TX_EVENT_FLAGS_GROUP events_{};
    RtosNotifySink sink_{&g_PostOffice, &events_};
    std::unique_ptr<CPeripheralTask> task_;
};

// The create function makes an enabled clock of id 90 after Init, which clears bit 0 of the
// control register, repairs a rule code outside 1-20 to 3 and leaves the clock READING; the
// getters refuse until the first poll.
TEST_F(ClockTest, CreateAndInit) {
    Start();
    EXPECT_STREQ(CClock::NameOf(), PeripheralCatalog::NameOf(CClock::kId));
    EXPECT_EQ(CClock::IdOf("CLOCK01"), CClock::kId);
    EXPECT_EQ(CClock::IdOf("CLOCK02"), 0);
    EXPECT_EQ(CClock::IdOf(nullptr), 0);
    EXPECT_EQ(CClock::Create({3, 91, 4, ""}, store_, &events_), nullptr);

    struct Case {
        uint32_t stored, kept;
    };
    for (const Case& c :
         {Case{0, 3}, Case{21, 3}, Case{255, 3}, Case{1, 1}, Case{20, 20}, Case{7, 7}}) {
        SCOPED_TRACE(c.stored);
        Put(dbo::globalDaylightSaving, c.stored);
        board_->Nvram().SetReg(0xE, 0xA5);
        board_->Nvram().SetGlobalTime(1600000000);
        std::unique_ptr<CPeripheral> made(CClock::Create({3, 90, 4, ""}, store_, &events_));
        auto* clock = dynamic_cast<CClock*>(made.get());
        ASSERT_NE(clock, nullptr);
        EXPECT_STREQ(clock->name, "CLOCK01");
        EXPECT_EQ(clock->classCode, 4);
        EXPECT_EQ(clock->listSlot, 3);
        EXPECT_EQ(clock->pollDivider, 1);
        EXPECT_EQ(clock->pollCounter, 0);
        EXPECT_EQ(clock->enabled, 1);
        EXPECT_EQ(clock->state, CPeripheral::kReading);
        EXPECT_EQ(board_->Nvram().Reg(0xE), 0xA4);
        EXPECT_EQ(store_.Get(dbo::globalDaylightSaving), c.kept);
        uint32_t seconds = 7;
        std::tm date{};
        EXPECT_FALSE(clock->GetLocalTime(&seconds));
        EXPECT_FALSE(clock->GetLocalDateTime(&date));
        EXPECT_FALSE(clock->GetPowerOffTime(&seconds));
        EXPECT_EQ(seconds, 7u);
    }

    Put(dbo::controllerLocalTime, 5);
    CClock idle(CClock::kId, store_, &events_);
    idle.Poll();
    EXPECT_EQ(idle.state, CPeripheral::kSettingUp) << "no poll before Init";
    EXPECT_EQ(Local(), 5u);
}

// Local time and status at board times: zone -21600, and the rule codes.
TEST_F(ClockTest, LocalTimeAndStatus) {
    Start();
    struct Case {
        const char* name;
        uint32_t code;
        int64_t at;
        int64_t local;
        uint32_t status;
    };
    const Case cases[] = {
        {"code 3 in July: daylight time", 3, Utc(2021, 7, 1, 12), Utc(2021, 7, 1, 7), 2},
        {"code 3 in January: standard time", 3, Utc(2021, 1, 15, 12), Utc(2021, 1, 15, 6), 1},
        {"code 5 in January: daylight time", 5, Utc(2021, 1, 15, 12), Utc(2021, 1, 15, 7), 2},
        {"code 5 in June: standard time", 5, Utc(2021, 6, 15, 12), Utc(2021, 6, 15, 6), 1},
        {"code 2: never daylight time", 2, Utc(2021, 7, 1, 12), Utc(2021, 7, 1, 6), 1},
        {"code 9: the second before April 1, 3 am", 9, Utc(2021, 4, 1, 8, 59, 59),
         Utc(2021, 4, 1, 2, 59, 59), 1},
        {"code 9: April 1, 3 am standard time", 9, Utc(2021, 4, 1, 9), Utc(2021, 4, 1, 4), 2},
        {"code 3 in 2006: April's first Sunday", 3, Utc(2006, 4, 2, 8), Utc(2006, 4, 2, 3), 2},
        {"code 3 in 2006: not yet in March", 3, Utc(2006, 3, 20), Utc(2006, 3, 19, 18), 1},
    };
    Captured().clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(dbo::globalDaylightSaving, c.code);
        std::unique_ptr<CClock> clock = Started(c.at);
        ASSERT_NE(clock, nullptr);
        EXPECT_EQ(Local(), uint32_t(c.local));
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(Registers(), uint32_t(c.at));
        EXPECT_EQ(clock->state, CPeripheral::kValid);
        uint32_t local = 0;
        ASSERT_TRUE(clock->GetLocalTime(&local));
        EXPECT_EQ(local, uint32_t(c.local));
        std::tm date{};
        ASSERT_TRUE(clock->GetLocalDateTime(&date));
        std::tm expected{};
        SecondsToDateTime(uint32_t(c.local), &expected);
        EXPECT_EQ(date.tm_mday, expected.tm_mday);
        EXPECT_EQ(date.tm_hour, expected.tm_hour);
    }
    EXPECT_EQ(Captured(), "") << "the evaluation's lines are for trace level 1";
}

// The switch happens at its second, from poll to poll, and the local time steps by an hour.
TEST_F(ClockTest, SwitchesAtTheSecond) {
    Start();
    std::unique_ptr<CClock> clock = Started(Utc(2021, 3, 14, 7, 59, 59));
    EXPECT_EQ(Status(), 1u);
    EXPECT_EQ(Local(), uint32_t(Utc(2021, 3, 14, 1, 59, 59)));
    board_->Rtc().Jump(1);
    clock->Poll();
    EXPECT_EQ(Status(), 2u);
    EXPECT_EQ(Local(), uint32_t(Utc(2021, 3, 14, 3)));

    board_->Rtc().Set(Utc(2021, 11, 7, 6, 59, 59));
    clock->Poll();
    EXPECT_EQ(Status(), 2u);
    EXPECT_EQ(Local(), uint32_t(Utc(2021, 11, 7, 1, 59, 59)));
    board_->Rtc().Jump(1);
    clock->Poll();
    EXPECT_EQ(Status(), 1u);
    EXPECT_EQ(Local(), uint32_t(Utc(2021, 11, 7, 1)));
}

// A central system that changes the rule (its code, dstTable) sees the new rule at the next
// poll, not a week later.
TEST_F(ClockTest, NewRuleCodeAtTheNextPoll) {
    Start();
    std::unique_ptr<CClock> clock = Started(Utc(2021, 7, 1, 12));
    EXPECT_EQ(Status(), 2u);
    struct Step {
        uint32_t code;
        uint32_t status;
    };
    for (const Step& s : {Step{5, 1}, Step{2, 1}, Step{4, 2}, Step{3, 2}}) {
        SCOPED_TRACE(s.code);
        Put(dbo::globalDaylightSaving, s.code);
        board_->Rtc().Jump(1);
        clock->Poll();
        EXPECT_EQ(Status(), s.status);
    }
    // Code 1 with a row of its own, then the row moved on: daylight time from August.
    Put(dbo::globalDaylightSaving, 1);
    Put(dbo::dstBeginMonth, 6);
    Put(dbo::dstEndMonth, 10);
    clock->Poll();
    EXPECT_EQ(Status(), 2u);
    Put(dbo::dstBeginMonth, 8);
    clock->Poll();
    EXPECT_EQ(Status(), 1u);
}

// The windows are computed at the first poll and again a week later, with their lines at trace
// level 1.
TEST_F(ClockTest, WeeklyEvaluation) {
    Start();
    DebugSetTraceLevel(1);
    Captured().clear();
    std::unique_ptr<CClock> clock = Started(Utc(2021, 7, 1));
    EXPECT_EQ(Captured(),
              "Prior dst seconds 1609459200, year 2021\nGlobalDS = 3\n"
              "dst starts at 1615708799 and ends at 1636268400, seconds 1609459200, year 2021\n"
              "GlobalDS = 3\n");
    Captured().clear();
    board_->Rtc().Jump(604799);
    clock->Poll();
    EXPECT_EQ(Captured(), "");
    board_->Rtc().Jump(1);
    clock->Poll();
    EXPECT_NE(Captured().find("Prior dst seconds 1609459200, year 2021\n"), std::string::npos);
}

// A globalTime written with notification sets the board clock at the next poll, and the windows
// are computed for it at once.
TEST_F(ClockTest, CentralSetMovesTheBoardClock) {
    Start();
    std::unique_ptr<CClock> clock = Started(Utc(2021, 1, 15));
    DebugSetTraceLevel(1);
    for (int64_t set : {Utc(2021, 7, 1, 12), Utc(2006, 3, 20), Utc(2030, 7, 1)}) {
        SCOPED_TRACE(set);
        Captured().clear();
        CentralSet(uint32_t(set));
        clock->Poll();
        EXPECT_EQ(Board(), set);
        EXPECT_EQ(Registers(), uint32_t(set));
        EXPECT_EQ(Captured().rfind("Reload GlobalTime due to central set\nPrior dst seconds", 0),
                  0u);
        EXPECT_EQ(Status(), set == Utc(2006, 3, 20) ? 1u : 2u);
        board_->Rtc().Jump(3);
        clock->Poll();
        EXPECT_EQ(Registers(), uint32_t(set + 3)) << "the board clock runs on from the set";
    }
}

// A central set that lands while a poll runs (here while it computes the windows) is not
// overwritten with the board's old time: the next poll takes it.
TEST_F(ClockTest, CentralSetDuringAPollIsKept) {
    Start();
    std::unique_ptr<CClock> clock = Started(Utc(2021, 7, 1));
    static std::function<void()> g_during;
    g_during = [this] {
        CentralSet(uint32_t(Utc(2022, 1, 10)));
        g_during = nullptr;
    };
    DebugSetTraceLevel(1);
    DebugSetSink([](const char* text) {
        if (g_during && std::strncmp(text, "Prior dst seconds", 17) == 0) {
            g_during();
        }
    });
    board_->Rtc().Jump(604800);  // a week on: the windows again
    clock->Poll();
    EXPECT_FALSE(g_during) << "the set was made during the poll";
    EXPECT_EQ(Registers(), uint32_t(Utc(2022, 1, 10)));
    clock->Poll();
    EXPECT_EQ(Board(), Utc(2022, 1, 10));
    EXPECT_EQ(Registers(), uint32_t(Utc(2022, 1, 10)));
    EXPECT_EQ(Status(), 1u);
}

// The time off: the board clock at the first poll less the globalTime the registers held when
// the clock was made.
TEST_F(ClockTest, PowerOffTime) {
    Start();
    const uint32_t saved = uint32_t(Utc(2024, 3, 5, 6, 7, 8));
    struct Case {
        const char* name;
        uint32_t registers;
        int64_t board;
        uint32_t off;
    };
    const Case cases[] = {
        {"90 s off", saved, int64_t(saved) + 90, 90},
        {"a restart within the second", saved, saved, 0},
        {"a board never set: all the time since 1970", 0, saved, saved},
        {"a board clock behind the saved time: off for long (the difference wraps)", saved,
         int64_t(saved) - 10, uint32_t(-10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board_->Nvram().SetGlobalTime(c.registers);
        board_->Rtc().Set(c.board);
        std::unique_ptr<CClock> clock(static_cast<CClock*>(
            CClock::Create({CPeripheral::kFixedSlot, CClock::kId, 4, ""}, store_, &events_)));
        board_->Rtc().Jump(5);  // the first poll comes later: still the time at the first poll
        uint32_t off = 1;
        EXPECT_FALSE(clock->GetPowerOffTime(&off));
        clock->Poll();
        ASSERT_TRUE(clock->GetPowerOffTime(&off));
        EXPECT_EQ(off, c.off + 5);
        board_->Rtc().Jump(60);
        clock->Poll();
        ASSERT_TRUE(clock->GetPowerOffTime(&off));
        EXPECT_EQ(off, c.off + 5) << "fixed at the first poll";
    }
}

// globalLocalTimeDifferential (letter 89) becomes the zone two polls later, an hour less in
// daylight time (and just after a switch); a zone change (letter 90) makes the windows again.
TEST_F(ClockTest, DifferentialAndZoneMarkers) {
    Start();
    DebugSetTraceLevel(1);
    struct Case {
        const char* name;
        uint32_t code;
        int64_t at;
        int32_t differential;
        int32_t zone;
        int64_t local;
        uint32_t status;
        bool assumed;  // "assume time is in DST prior to switch"
    };
    const Case cases[] = {
        {"in daylight time", 3, Utc(2021, 7, 1, 12), -18000, -21600, Utc(2021, 7, 1, 7), 2, false},
        {"in standard time", 3, Utc(2021, 1, 15, 12), -21600, -21600, Utc(2021, 1, 15, 6), 1,
         false},
        {"ten minutes after daylight time ended", 3, Utc(2021, 11, 7, 7, 10), -21600, -25200,
         Utc(2021, 11, 7, 1, 10), 2, true},
        {"code 2: the differential as it is", 2, Utc(2021, 7, 1, 12), -18000, -18000,
         Utc(2021, 7, 1, 7), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(dbo::globalDaylightSaving, c.code);
        Put(dbo::controllerStandardTimeZone, 0);
        std::unique_ptr<CClock> clock = Started(c.at);
        Put(dbo::globalLocalTimeDifferential, uint32_t(c.differential));
        clock->MarkDifferentialSet();
        Captured().clear();
        clock->Poll();
        if (c.code != 2) {
            EXPECT_EQ(Zone(), 0) << "not before the second poll";
            clock->Poll();
        }
        EXPECT_EQ(Zone(), c.zone);
        EXPECT_EQ(Local(), uint32_t(c.local));
        EXPECT_EQ(Status(), c.status);
        const std::string& printed = Captured();
        const std::string adjust = "Adjust local time\n";
        const bool adjusted =
            printed.size() >= adjust.size() &&
            printed.compare(printed.size() - adjust.size(), adjust.size(), adjust) == 0;
        EXPECT_EQ(adjusted, c.code != 2) << printed;
        EXPECT_EQ(printed.find("assume time is in DST prior to switch\n") != std::string::npos,
                  c.assumed);
    }

    Put(dbo::globalDaylightSaving, 3);
    Put(dbo::controllerStandardTimeZone, uint32_t(-21600));
    std::unique_ptr<CClock> clock = Started(Utc(2021, 3, 14, 7, 30));
    EXPECT_EQ(Status(), 1u);
    Put(dbo::controllerStandardTimeZone, uint32_t(-25200));  // an hour west: switches at 09:00
    clock->MarkZoneChanged();
    Captured().clear();
    clock->Poll();
    EXPECT_EQ(Captured(), "");
    EXPECT_EQ(Local(), uint32_t(Utc(2021, 3, 14, 7, 30) - 25200)) << "the zone at once";
    clock->Poll();
    EXPECT_NE(Captured().find("Time Zone Changed\n"), std::string::npos);
    board_->Rtc().Set(Utc(2021, 3, 14, 8, 30));
    clock->Poll();
    EXPECT_EQ(Status(), 1u) << "not yet in the zone an hour west";
    board_->Rtc().Set(Utc(2021, 3, 14, 9));
    clock->Poll();
    EXPECT_EQ(Status(), 2u);
}

// The adjust request (a local time entered as standard time) takes an hour off the global time
// and the board clock when daylight time is in effect; in standard time it only goes.
TEST_F(ClockTest, AdjustRequest) {
    Start();
    struct Case {
        int64_t entered;  // local time entered, taken as standard time
        int64_t global;
    };
    for (const Case& c : {Case{Utc(2021, 7, 1, 8), Utc(2021, 7, 1, 13)},
                          Case{Utc(2021, 1, 15, 8), Utc(2021, 1, 15, 14)}}) {
        SCOPED_TRACE(c.entered);
        std::unique_ptr<CClock> clock = Started(Utc(2020, 5, 5));
        CentralSet(uint32_t(c.entered + 21600));
        EXPECT_TRUE(clock->RequestDstAdjust());
        clock->Poll();
        EXPECT_EQ(Registers(), uint32_t(c.global));
        EXPECT_EQ(Local(), uint32_t(c.entered));
        clock->Poll();
        EXPECT_EQ(Board(), c.global);
        EXPECT_EQ(Registers(), uint32_t(c.global));
        EXPECT_EQ(Local(), uint32_t(c.entered));
        CentralSet(uint32_t(c.entered + 21600));
        clock->Poll();
        EXPECT_EQ(Registers(), uint32_t(c.entered + 21600)) << "once";
    }
}

// A rule code of 0 or above 20 prints "Clock DST Error" every poll and freezes the local time
// and status until a code is valid again; the global time goes on.
TEST_F(ClockTest, InvalidCodeFreezesTheLocalTime) {
    Start();
    std::unique_ptr<CClock> clock = Started(Utc(2021, 7, 1, 12));
    const uint32_t local = Local();
    for (uint32_t code : {25u, 0u, 255u}) {
        SCOPED_TRACE(code);
        Put(dbo::globalDaylightSaving, code);
        Captured().clear();
        for (int i = 1; i <= 2; ++i) {
            board_->Rtc().Jump(10);
            clock->Poll();
        }
        EXPECT_EQ(Captured(), "Clock DST Error\nClock DST Error\n");
        EXPECT_EQ(Local(), local);
        EXPECT_EQ(Status(), 2u);
        EXPECT_EQ(Registers(), uint32_t(Board()));
    }
    Put(dbo::globalDaylightSaving, 3);
    clock->Poll();
    EXPECT_EQ(Local(), uint32_t(Board() - 18000));
}

// A board clock outside the 32-bit seconds reads as their nearest end.
TEST_F(ClockTest, BoardClockOutOfRange) {
    Start();
    struct Case {
        int64_t board;
        uint32_t global;
    };
    for (const Case& c :
         {Case{-86400 * 400, 0}, Case{-1, 0}, Case{int64_t(UINT32_MAX) + 1, UINT32_MAX},
          Case{int64_t(1) << 40, UINT32_MAX}}) {
        SCOPED_TRACE(c.board);
        std::unique_ptr<CClock> clock = Started(c.board);
        EXPECT_EQ(Registers(), c.global);
        EXPECT_EQ(clock->state, CPeripheral::kValid);
        EXPECT_EQ(Local(), c.global + uint32_t(-21600) + (Status() == 2 ? 3600 : 0));
    }
}

// Local time and status at instants from 2008 to 2030, each switch with the seconds either side:
// code 3 as America/Chicago, code 4 as Europe/Berlin (dst_oracle.py).
TEST_F(ClockTest, AgreesWithTheZoneDatabase) {
    struct Row {
        uint32_t code;
        int32_t zone;
        uint32_t global, local, status;
    };
    static const Row kRows[] = {
#include "peripherals/tests/dst_oracle_table.inc"
    };
    Start();
    for (const Row& r : kRows) {
        SCOPED_TRACE(std::to_string(r.code) + " at " + std::to_string(r.global));
        Put(dbo::globalDaylightSaving, r.code);
        Put(dbo::controllerStandardTimeZone, uint32_t(r.zone));
        std::unique_ptr<CClock> clock = Started(r.global);
        ASSERT_EQ(Local(), r.local);
        ASSERT_EQ(Status(), r.status);
    }
}

// Through the peripheral task: a differential written with notification (letter 89) becomes the
// zone one second (two passes) later.
TEST_F(ClockTest, DifferentialLetterThroughThePeripheralTask) {
    Put(dbo::controllerStandardTimeZone, 0);
    board_->Rtc().Set(Utc(2021, 7, 1, 12));
    Start(true);
    Advance(60);
    CClock* clock = task_->Clock();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->state, CPeripheral::kValid);
    EXPECT_EQ(Status(), 2u);
    InThread([this] { store_.Set(dbo::globalLocalTimeDifferential, uint32_t(-18000), kDbNotify); });
    Advance(50);
    EXPECT_EQ(Zone(), 0) << "half a second later";
    Advance(50);
    EXPECT_EQ(Zone(), -21600) << "a second later";
    EXPECT_EQ(Local(), uint32_t(Utc(2021, 7, 1, 7)));
}

}  // namespace
}  // namespace clock_test
