// The schedule task on the stepped clock with a settable board clock: which day-plan event is in
// effect, what reaches activation slot 6, and the power-up restore with its traps.
#include "schedule/schedule_task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/ntcip_ip.h"
#include "database/factory_defaults.h"
#include "ntcip/send_trap.h"
#include "peripherals/clock.h"
#include "platform/monitor/monitor.h"
#include "platform/sim/rtc.h"
#include "render/msg_activation_code.h"
#include "render/msg_id_code.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"
#include "runtime/tests/kernel_fixture.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace schedule_task_test {
namespace {

using testing_support::Captured;

// A constant host time for the simulated RTC, which reads the host clock in microseconds through
// the hook set in the constructor; the clock the task sees is set through the board's RTC instead.
constexpr int64_t kHostNow = 1780000000;  // the host's clock, fixed for the tests
// The same value as CScheduleTask::kSourceSchedule; UnderSchedule writes it to dmsMsgSourceMode,
// and the slot strings below end in "src9" when the schedule made the request.
constexpr uint32_t kSchedule = 9;

// 2026-03-04 (a Wednesday) at hh:mm, seconds since 1970.
uint32_t At(int hour, int minute, int day = 4) {
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 name the year and month in the
    // comment above; seconds stay 0, so At(9, 0) and At(8, 30) lie 1800 seconds apart.
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    uint32_t seconds = 0;
    DateTimeToSeconds(&t, &seconds);
    return seconds;
}

// A function-local static, so that RecordTrap, a plain function pointer without captures, can
// reach it; the constructor clears it for each test and PowerUpRestore for each case.
std::vector<std::string>& Traps() {
    static std::vector<std::string> traps;
    return traps;
}

// Each trap becomes "generic/specific/count" and the varbinds are not kept, so a warm start's
// expected "1/0/0 6/20/2" reads as two traps: 1/0 with no varbinds, then 6/20 with two.
int RecordTrap(uint32_t generic, uint32_t specific, uint32_t count, const trap_varbind*) {
    Traps().push_back(std::to_string(generic) + "/" + std::to_string(specific) + "/" +
                      std::to_string(count));
    return 1;
}

class ScheduleTaskTest : public testing_support::KernelTest {
protected:
    // The order matters: the host clock hook comes first, then a fresh board directory named by
    // process id, the board boot, and a rebuilt database. The clock is made from that database,
    // and the trap hook is set last.
    ScheduleTaskTest() {
        sim::Rtc::SetHostClockUs([] { return kHostNow * sim::Rtc::kUsPerSecond; });
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("dms_schedule_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        monitor::MonitorConfig config;
        config.boardDir = dir_.string();
        board_ = std::make_unique<monitor::Monitor>(config);
        EXPECT_TRUE(board_->Boot());
        // g_DataBase is destroyed and constructed in place, so no value from an earlier test
        // survives before the defaults fill it again; notification and validation are turned off
        // before those writes.
        std::destroy_at(&g_DataBase);
        std::construct_at(&g_DataBase);
        g_DataBase.SetNotificationEnabled(false);
        g_DataBase.SetValidationEnabled(false);
        dms_factory_defaults(g_DataBase, kDefaultsFirstStart);
        private_factory_defaults(g_DataBase, kDefaultsFirstStart);
        global_factory_defaults(g_DataBase, kDefaultsFirstStart);
        dms_volatile_defaults(g_DataBase);
        private_volatile_defaults(g_DataBase);
        // Local time is global time.
        g_DataBase.Set(dbo::controllerStandardTimeZone, 0, 0);
        g_DataBase.Set(dbo::globalDaylightSaving, 2, 0);
        MakeClock();
        Traps().clear();
        ntcip_set_send_trap(&RecordTrap);
    }
    // The kernel is shut down before the task it runs is destroyed, and the host clock hook is
    // cleared only after the board is gone; the database is rebuilt again so the next test starts
    // empty.
    ~ScheduleTaskTest() override {
        Shutdown();
        task_.reset();
        ntcip_set_send_trap(nullptr);
        board_.reset();
        sim::Rtc::SetHostClockUs(nullptr);
        std::destroy_at(&g_DataBase);
        std::construct_at(&g_DataBase);
        std::filesystem::remove_all(dir_);
    }

    void MakeClock() {
        // Built on g_DataBase, so it must follow the database rebuild; PowerUpRestore calls it
        // again after changing the board's RTC so that the new clock starts from that time.
        clock_ = std::make_unique<CClock>(CClock::kId, g_DataBase, nullptr);
        ASSERT_TRUE(clock_->Init());
    }
    // The board's clock, and the clock's local time from it.
    void SetTime(uint32_t seconds) {
        board_->Rtc().Set(seconds);
        clock_->Poll();
    }

    // Starts the task: its first tick, the start-up check and the first cycle.
    void Start(uint8_t powerUpKind = 2) {
        // A kernel is made only when none is held, so Restart followed by Start can reuse the
        // fixture's kernel member.
        if (!kernel_) {
            kernel_ = std::make_unique<kernel::Kernel>();
        }
        CScheduleTask::Services services;
        // findClock reads clock_ at each call, so resetting clock_ before Start makes the task see
        // null; powerUpKind captures the value given to Start.
        services.findClock = [this] { return clock_.get(); };
        services.powerUpKind = [powerUpKind] { return powerUpKind; };
        // events_ is handed over before it exists as a flags group; it is created inside the Boot
        // callback, before task_->Create, so the task's thread never runs without it.
        task_ = std::make_unique<CScheduleTask>(g_PostOffice, &events_, services);
        task_->Start();
        Boot([this](uint8_t*) {
            ASSERT_EQ(tx_event_flags_create(&events_, "database"), TX_SUCCESS);
            ASSERT_TRUE(task_->Create(&stacks_));
        });
        // Runs past the first tick, the start-up check and one cycle in a single advance; the
        // assertion then guarantees that each case sees the slot as the start-up restore left it.
        Advance(100 + 40 + 50);
        ASSERT_TRUE(task_->ResetCheckDone());
    }
    // Ends the task and its kernel, for a fresh start.
    void Restart() {
        // Only the kernel and the task are ended; the database, the clock and the board keep their
        // state, so each case writes its rows before calling Start.
        Shutdown();
        task_.reset();
    }
    // Puts the sign under schedule control and clears slot 6.
    void UnderSchedule() {
        // Called after Start because the reset restore in Start writes the slot and the source
        // mode; clearing slot 6 afterwards means Slot() shows only what the next cycle requests.
        g_DataBase.Set(dbo::dmsMsgSourceMode, kSchedule, 0);
        ClearSlot();
    }
    // An empty text makes ReadText in Slot return a length other than 12, which Slot reports as
    // "-".
    void ClearSlot() { g_DataBase.SetText(dbo::requestCode, "", 0, 0, 6); }
    void Cycle() { Advance(50); }

    // Schedule row (1-based) with its masks and day plan.
    static void Entry(uint32_t row, uint32_t months, uint32_t days, uint32_t dates, uint32_t plan) {
        // Rows are 1-based for the caller and 0-based in the store. In each mask bit n stands for
        // the n-th month or day and bit 0 is clear, so 0x1FFE covers bits 1 to 12 and march below
        // is 1u << 3.
        g_DataBase.Set(dbo::timeBaseScheduleMonth, months, 0, row - 1);
        g_DataBase.Set(dbo::timeBaseScheduleDay, days, 0, row - 1);
        g_DataBase.Set(dbo::timeBaseScheduleDate, dates, 0, row - 1);
        g_DataBase.Set(dbo::timeBaseScheduleDayPlan, plan, 0, row - 1);
    }
    static void AllDays(uint32_t row, uint32_t plan) { Entry(row, 0x1FFE, 0xFE, 0xFFFFFFFE, plan); }
    // Event e of plan p at hh:mm whose action OID is the given sub-identifiers.
    static void EventOid(uint32_t plan, uint32_t event, uint32_t hour, uint32_t minute,
                         const std::vector<uint32_t>& oid) {
        // 24 event rows per plan: plan 2, event 3 is row 26; the 480 rows cleared in EventInEffect
        // are 20 plans of 24.
        const uint32_t row = 24 * (plan - 1) + (event - 1);
        g_DataBase.Set(dbo::dayPlanHour, hour, 0, row);
        g_DataBase.Set(dbo::dayPlanMinute, minute, 0, row);
        std::vector<uint8_t> bytes;
        // Each sub-identifier becomes four big-endian bytes, so 1 is written as 00 00 00 01 and a
        // 15-part OID as 60 bytes.
        for (uint32_t s : oid) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                bytes.push_back(uint8_t(s >> shift));
            }
        }
        g_DataBase.SetText(dbo::dayPlanActionNumberOID, bytes.data(), uint32_t(bytes.size()), 0,
                           row);
    }
    // The last sub-identifier is the action number; the cases below show that this prefix alone,
    // or another object's OID, gives no action.
    static std::vector<uint32_t> ActionOid(uint32_t action) {
        return {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 8, 2, 1, 1, action};
    }
    static void Event(uint32_t plan, uint32_t event, uint32_t hour, uint32_t minute,
                      uint32_t action) {
        EventOid(plan, event, hour, minute, ActionOid(action));
    }
    static void IdCode(const DbObject& object, uint32_t row, uint8_t type, uint16_t number,
                       uint16_t crc) {
        CMsgIDCode id;
        id.Set(type, number, crc);
        g_DataBase.SetText(object, id.raw, CMsgIDCode::kSize, 0, row);
    }
    // Action n shows changeable message m (CRC given, or 0: resolved from the store).
    static void Action(uint32_t n, uint8_t type, uint16_t number, uint16_t crc) {
        // Action n lives in row n - 1 of dmsActionMsgCode, as an ID code of the given memory type,
        // message number and CRC.
        IdCode(dbo::dmsActionMsgCode, n - 1, type, number, crc);
    }
    // Changeable message n: text "MSG n", CRC 0x100 + n, the given status.
    static void Message(uint16_t n, uint32_t status = 4, uint16_t crc = 0) {
        const std::string text = "MSG " + std::to_string(n);
        g_DataBase.SetText(dbo::dmsMessageMultiString, text.data(), uint32_t(text.size()), 0,
                           n - 1u);
        // With crc 0 the CRC is 0x100 + n, so Message(1) gets 0x101; an explicit 0x777 is the 1911
        // that ScheduleMessage shows after the edit.
        g_DataBase.Set(dbo::dmsMessageCRC, crc != 0 ? crc : 0x100u + n, 0, n - 1u);
        // Status 4 is the one that the requesting cases use; the case giving 3 expects nothing to
        // be requested.
        g_DataBase.Set(dbo::dmsMessageStatus, status, 0, n - 1u);
    }
    // Actions 1..4 name changeable messages 1..4.
    static void Actions() {
        // Each action's CRC equals its message's stored CRC, so the slot's CRC tells which message
        // was requested: 102 for message 2.
        for (uint16_t n = 1; n <= 4; ++n) {
            Message(n);
            Action(n, 3, n, uint16_t(0x100 + n));
        }
    }

    // Slot 6 as "type/number/duration/crc source", "-" when empty.
    static std::string Slot() {
        // One byte more than a 12-byte code, so a longer text cannot pass the length test. Any
        // other length, including the empty text from ClearSlot, reads as "-". Otherwise:
        // type/number/duration/CRC in hex, priority, source address and row 6's source mode.
        uint8_t raw[13] = {};
        if (g_DataBase.ReadText(dbo::requestCode, raw, sizeof raw, 6) != 12) {
            return "-";
        }
        CMsgActivationCode c;
        c.Unpack(raw);
        char text[80];
        std::snprintf(text, sizeof text, "%u/%u/%u/%X p%u %u.%u.%u.%u src%u", c.memoryType,
                      c.messageNumber, c.duration, c.crc, c.priority, c.sourceAddress[0],
                      c.sourceAddress[1], c.sourceAddress[2], c.sourceAddress[3],
                      g_DataBase.Get(dbo::requestSourceMode, 6));
        return text;
    }
    static std::string ScheduleMessage() {
        uint32_t length = 0;
        // The text is taken by its length, not to a terminator, and joined with the CRC in
        // decimal: an emptied schedule message reads "/0".
        const char* text = g_DataBase.GetText(dbo::scheduleMessageMultiString, &length);
        return std::string(text, length) + "/" +
               std::to_string(g_DataBase.Get(dbo::scheduleMessageCRC));
    }

    std::filesystem::path dir_;
    std::unique_ptr<monitor::Monitor> board_;
    std::unique_ptr<CClock> clock_;
    std::unique_ptr<CScheduleTask> task_;
    // Zero-filled here and made a flags group inside Start's Boot callback.
    TX_EVENT_FLAGS_GROUP events_{};
};

// Which event is in effect, and what reaches slot 6.
TEST_F(ScheduleTaskTest, EventInEffect) {
    // Tuesday and Wednesday sit on bits 3 and 4, and so do March and the 4th, matching At's
    // default day.
    const uint32_t wednesday = 1u << 4;
    const uint32_t tuesday = 1u << 3;
    const uint32_t march = 1u << 3;
    const uint32_t fourth = 1u << 4;
    struct Case {
        const char* name;
        std::function<void()> setUp;
        uint32_t now;
        std::string slot;  // message number requested, "-" none
        uint32_t dayPlanStatus;
    };
    // The expected dayPlanStatus is the number of the event in effect within its plan, or 0 when
    // nothing is requested. In the first case the 8:30 event 1 wins at 9:00 over the 8:10 event 2.
    const std::vector<Case> cases = {
        {"the latest time, not the highest event",
         [] {
             AllDays(1, 1);
             Event(1, 1, 8, 30, 1);
             Event(1, 2, 8, 10, 2);
         },
         At(9, 0), "1", 1},
        {"the same minute: the later event",
         [] {
             AllDays(1, 1);
             Event(1, 1, 7, 0, 1);
             Event(1, 2, 7, 0, 2);
         },
         At(7, 30), "2", 2},
        {"an event of this very minute is in effect",
         [] {
             AllDays(1, 1);
             Event(1, 1, 7, 0, 1);
             Event(1, 2, 8, 30, 2);
         },
         At(8, 30), "2", 2},
        {"before today's first event: yesterday's last",
         [=] {
             // At 00:30 on Wednesday, plan 1's only event (6:00) has not come yet, so Tuesday's
             // plan 2 applies: its latest event is 23:00, event 2, whose action 3 gives message 3,
             // while the 7:00 event 3 is earlier in the day.
             Entry(1, 0x1FFE, wednesday, 0xFFFFFFFE, 1);
             Entry(2, 0x1FFE, tuesday, 0xFFFFFFFE, 2);
             Event(1, 1, 6, 0, 1);
             Event(2, 1, 20, 0, 2);
             Event(2, 2, 23, 0, 3);
             Event(2, 3, 7, 0, 4);
         },
         At(0, 30), "3", 2},
        {"nothing yet today and no entry yesterday",
         [=] {
             Entry(1, 0x1FFE, wednesday, 0xFFFFFFFE, 1);
             Event(1, 1, 6, 0, 1);
         },
         At(0, 30), "-", 0},
        {"a narrower row replaces the first",
         [=] {
             AllDays(1, 1);
             // Both rows match; row 2 differs only by its single-month mask and its plan 2 is
             // used, so message 2 is requested with event 1 in effect.
             Entry(2, march, 0xFE, 0xFFFFFFFE, 2);
             Event(1, 1, 1, 0, 1);
             Event(2, 1, 1, 0, 2);
         },
         At(9, 0), "2", 1},
        {"each row narrower in one mask: the later row (month, date)",
         [=] {
             Entry(1, 0x1FFE, 0xFE, fourth, 1);
             Entry(2, march, 0xFE, 0xFFFFFFFE, 2);
             Event(1, 1, 1, 0, 1);
             Event(2, 1, 1, 0, 2);
         },
         At(9, 0), "2", 1},
        {"each row narrower in one mask: the later row (date, month)",
         [=] {
             Entry(1, march, 0xFE, 0xFFFFFFFE, 1);
             Entry(2, 0x1FFE, 0xFE, fourth, 2);
             Event(1, 1, 1, 0, 1);
             Event(2, 1, 1, 0, 2);
         },
         At(9, 0), "2", 1},
        {"a row with no bits never applies",
         [] {
             Entry(1, 0, 0, 0, 1);
             Event(1, 1, 1, 0, 1);
         },
         At(9, 0), "-", 0},
        {"a day plan outside 1..20 has no events",
         [] {
             AllDays(1, 21);
             Event(1, 1, 1, 0, 1);
         },
         At(9, 0), "-", 0},
        {"hours and minutes out of range are no time of day",
         [] {
             // Event 2 at 8:75 and event 3 at 24:00 are skipped, so at 9:30 the 8:00 event 1 stays
             // in effect.
             AllDays(1, 1);
             Event(1, 1, 8, 0, 1);
             Event(1, 2, 8, 75, 2);
             Event(1, 3, 24, 0, 3);
         },
         At(9, 30), "1", 1},
        {"an OID of only the action table's prefix is no action",
         [] {
             AllDays(1, 1);
             Event(1, 1, 8, 0, 1);
             EventOid(1, 2, 8, 30, {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 8, 2, 1, 1});
         },
         At(9, 0), "1", 1},
        {"an OID of another object is no action",
         [] {
             AllDays(1, 1);
             Event(1, 1, 8, 0, 1);
             EventOid(1, 2, 8, 30, {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 6, 3, 0});
         },
         At(9, 0), "1", 1},
        {"action numbers outside 1..255 request nothing",
         [] {
             // Unlike the skipped OIDs above, the 8:30 event with action 256 is the one in effect
             // at 9:00, and nothing is requested, not event 1's message.
             AllDays(1, 1);
             Event(1, 1, 8, 0, 1);
             Event(1, 2, 8, 30, 256);
         },
         At(9, 0), "-", 0},
        {"an action without its message code requests nothing",
         [] {
             AllDays(1, 1);
             // Actions() fills action rows 1 to 4 only, so action 9 has no message code.
             Event(1, 1, 8, 0, 9);
         },
         At(9, 0), "-", 0},
        {"a message that is not valid is not requested",
         [] {
             AllDays(1, 1);
             Event(1, 1, 8, 0, 1);
             Message(1, 3);
         },
         At(9, 0), "-", 0},
        {"an action naming a volatile message does nothing",
         [] {
             AllDays(1, 1);
             Event(1, 1, 8, 0, 1);
             // Memory type 4 with CRC 0 replaces action 1's code written by Actions().
             Action(1, 4, 1, 0);
         },
         At(9, 0), "-", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case undoes the previous one: all 29 month masks go to 0, which the cases show
        // never applies, and all 480 action OIDs go empty. The status and schedule CRC are then
        // zeroed, so no earlier request counts as already made.
        Restart();
        for (uint32_t row = 0; row < 29; ++row) {
            g_DataBase.Set(dbo::timeBaseScheduleMonth, 0, 0, row);
        }
        for (uint32_t row = 0; row < 480; ++row) {
            g_DataBase.SetText(dbo::dayPlanActionNumberOID, "", 0, 0, row);
        }
        Actions();
        c.setUp();
        g_DataBase.Set(dbo::dayPlanStatus, 0, 0);
        g_DataBase.Set(dbo::scheduleMessageCRC, 0, 0);
        // The time is set before Start, so both the start-up check and the first cycle read it.
        SetTime(c.now);
        Start();
        UnderSchedule();
        Cycle();
        if (c.slot == "-") {
            EXPECT_EQ(Slot(), "-");
        } else {
            char text[80];
            const unsigned n = unsigned(std::stoul(c.slot));
            std::snprintf(text, sizeof text, "3/%u/65535/%X p255 127.0.0.1 src9", n, 0x100 + n);
            EXPECT_EQ(Slot(), text);
            EXPECT_EQ(ScheduleMessage(), "MSG " + c.slot + "/" + std::to_string(0x100 + n));
        }
        EXPECT_EQ(g_DataBase.Get(dbo::dayPlanStatus), c.dayPlanStatus);
    }
}

// The schedule asks for a message once, again only when the action's message changes; it sleeps
// while another source has the sign; letter 118 puts the sign back under its control.
TEST_F(ScheduleTaskTest, RequestsOnceAndOnlyUnderScheduleControl) {
    AllDays(1, 1);
    Event(1, 1, 8, 0, 1);
    Actions();
    Action(1, 3, 1, 0);  // CRC 0: the stored CRC counts
    SetTime(At(9, 0));
    Start();
    ClearSlot();  // the restore after the reset
    Cycle();
    // After a reset Start leaves dmsMsgSourceMode other than 9, so the cycle requests nothing.
    EXPECT_EQ(Slot(), "-") << "not under schedule control after a reset";

    UnderSchedule();
    Cycle();
    EXPECT_EQ(Slot(), "3/1/65535/101 p255 127.0.0.1 src9");
    ClearSlot();
    Cycle();
    EXPECT_EQ(Slot(), "-") << "already requested";

    // A changed CRC counts as a new message, so the next cycle requests message 1 again with 777.
    Message(1, 4, 0x777);  // the message is edited
    Cycle();
    EXPECT_EQ(Slot(), "3/1/65535/777 p255 127.0.0.1 src9");
    EXPECT_EQ(ScheduleMessage(), "MSG 1/1911");

    // A central message takes over: the schedule keeps still, even at its next event.
    g_DataBase.Set(dbo::dmsMsgSourceMode, 8, 0);
    ClearSlot();
    Event(1, 2, 9, 0, 2);
    Cycle();
    EXPECT_EQ(Slot(), "-");

    // Posted from a thread inside the kernel. The task blanks the sign: type 7, number 255, CRC 0,
    // and it empties the schedule message.
    InThread([] { g_PostOffice.PostLetter(kLetterScheduleClear); });
    Cycle();
    EXPECT_EQ(Slot(), "7/255/65535/0 p255 127.0.0.1 src9");
    EXPECT_EQ(ScheduleMessage(), "/0");
    g_DataBase.Set(dbo::dmsMsgSourceMode, kSchedule, 0);  // the blank was served
    Cycle();
    // Back under schedule control, the event in effect is now event 2, so message 2 is requested.
    EXPECT_EQ(Slot(), "3/2/65535/102 p255 127.0.0.1 src9");
}

// When the schedule no longer has an entry or an event, the sign is blanked once.
TEST_F(ScheduleTaskTest, BlankedOnceWhenTheScheduleRunsOut) {
    AllDays(1, 1);
    Event(1, 1, 8, 0, 1);
    Actions();
    SetTime(At(9, 0));
    Start();
    UnderSchedule();
    Cycle();
    ASSERT_EQ(Slot(), "3/1/65535/101 p255 127.0.0.1 src9");

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    for (const Step& step : {
             Step{"the event is gone",
                  [] { g_DataBase.SetText(dbo::dayPlanActionNumberOID, "", 0, 0, 0); }},
             Step{"the entry is gone", [] { Entry(1, 0, 0, 0, 1); }},
         }) {
        SCOPED_TRACE(step.name);
        // Each step first restores the entry and the event, then cycles so the schedule again has
        // a message in effect; ClearSlot removes that request so only the blank is seen after the
        // change.
        AllDays(1, 1);
        Event(1, 1, 8, 0, 1);
        g_DataBase.Set(dbo::scheduleMessageCRC, 0, 0);
        Cycle();
        ClearSlot();
        step.change();
        Cycle();
        EXPECT_EQ(Slot(), "7/255/65535/0 p255 127.0.0.1 src9");
        EXPECT_EQ(ScheduleMessage(), "/0");
        ClearSlot();
        Cycle();
        // The second cycle after the change leaves slot 6 empty: the blank is requested only once.
        EXPECT_EQ(Slot(), "-") << "once";
    }
}

// Bad rows leave the task running at its period.
TEST_F(ScheduleTaskTest, KeepsItsPeriodWithBadRows) {
    // Every mask bit is set, including bit 0; rows 2 to 29 name plan 200, outside 1 to 20. All 24
    // events are at 255:255 with 40-part OIDs padded with 0xFFFFFFFF.
    Entry(1, 0xFFFF, 0xFF, 0xFFFFFFFF, 1);
    for (uint32_t row = 2; row <= 29; ++row) {
        Entry(row, 0xFFFF, 0xFF, 0xFFFFFFFF, 200);
    }
    for (uint32_t e = 1; e <= 24; ++e) {
        std::vector<uint32_t> oid = ActionOid(1);
        oid.resize(40, 0xFFFFFFFF);
        EventOid(1, e, 255, 255, oid);
    }
    Actions();
    SetTime(At(9, 0));
    Start();
    UnderSchedule();
    // Ten periods of 50 must give exactly ten ticks; any extra time spent on the bad rows would
    // show as fewer.
    const uint32_t before = task_->ticks;
    Advance(50 * 10);
    EXPECT_EQ(task_->ticks - before, 10u);
    EXPECT_EQ(Slot(), "-");
}

// Power-up restore: what slot 6 holds after the start-up check, and the traps.
TEST_F(ScheduleTaskTest, PowerUpRestore) {
    struct Case {
        const char* name;
        uint8_t kind;
        uint32_t offSeconds;
        uint32_t shortLoss;
        uint8_t resetType;  // dmsResetMessage / the recovery messages name this type
        // storedActivateMessage "type/number/crc[/duration]" (duration 10 unless given), ""
        // none, "bad"
        const char* stored;
        uint32_t remaining;  // dmsMessageTimeRemaining
        // Blank 1 on display, brought by this dmsMsgSourceMode (1: the overheat blank, never
        // stored); 0: message 1 on display.
        uint32_t blankSource;
        std::string slot;
        uint32_t origin;  // activationOrigin after the check
        std::string traps;
        // storedActivationEnd, in seconds after the stop (0: none stored, as a board from
        // before kept none)
        uint32_t endAfterStop = 0;
    };
    // The message is in minutes: 5 left and 180 s off give 300 - 180 = 120 s, so 2; after 90 s
    // off, 210 s (3.5 minutes) gives 4. With shortLoss 120, 90 s off is short (message 1) and 600
    // s is long (message 2, origin 7).
    const std::vector<Case> cases = {
        {"short power loss", 0, 90, 120, 3, "", 0, 0, "3/1/65535/101 p255 127.0.0.1 src10", 1,
         "0/0/0 6/19/2"},
        {"long power loss", 0, 600, 120, 3, "", 0, 0, "3/2/65535/102 p255 127.0.0.1 src10", 7,
         "0/0/0 6/19/2"},
        {"no short time set: always long", 0, 10, 0, 3, "", 0, 0,
         "3/2/65535/102 p255 127.0.0.1 src10", 7, "0/0/0 6/19/2"},
        {"warm start", 1, 90, 120, 3, "", 0, 0, "3/3/65535/103 p255 127.0.0.1 src11", 1,
         "1/0/0 6/20/2"},
        {"reset", 2, 90, 120, 3, "", 0, 0, "3/3/65535/103 p255 127.0.0.1 src11", 1, ""},
        {"the message on display with its time left", 2, 180, 120, 5, "3/4/104", 5, 0,
         "3/4/2/104 p255 127.0.0.1 src11", 1, ""},
        {"its time ran out while off: blank", 2, 360, 120, 5, "3/4/104", 5, 0,
         "7/1/65535/0 p255 127.0.0.1 src11", 1, ""},
        {"its time exactly used up: blank", 2, 300, 120, 5, "3/4/104", 5, 0,
         "7/1/65535/0 p255 127.0.0.1 src11", 1, ""},
        {"shown for ever", 2, 100000, 120, 5, "3/4/104", 65535, 0,
         "3/4/65535/104 p255 127.0.0.1 src11", 1, ""},
        {"after a short power loss", 0, 90, 120, 5, "3/4/104", 5, 0,
         "3/4/4/104 p255 127.0.0.1 src10", 1, "0/0/0 6/19/2"},
        {"a volatile message does not come back", 2, 0, 120, 5, "4/1/0", 5, 0,
         "7/1/65535/0 p255 127.0.0.1 src11", 1, ""},
        {"a stored code of the wrong length", 2, 0, 120, 5, "bad", 5, 0, "-", 1, ""},
        {"no message named", 2, 0, 120, 0, "", 0, 0, "-", 1, ""},
        // The overheat blank covered the stored message: it comes back with the time it had
        // left when covered (the stored duration), less the time off.
        {"covered by the overheat blank", 2, 180, 120, 5, "3/4/104", 65535, 1,
         "3/4/7/104 p255 127.0.0.1 src11", 1, ""},
        {"covered, its time ran out while off: its end follows", 2, 600, 120, 5, "3/4/104", 65535,
         1, "7/1/65535/0 p255 127.0.0.1 src14", 1, ""},
        // Its end stored: the whole minutes left to it (18.5 at the start), whatever the
        // stored duration; none left, its end follows.
        {"covered, its end kept", 2, 180, 120, 5, "3/4/104", 65535, 1,
         "3/4/18/104 p255 127.0.0.1 src11", 1, "", 1290},
        {"covered, its end kept, after a short power loss", 0, 50, 120, 5, "3/4/104", 65535, 1,
         "3/4/20/104 p255 127.0.0.1 src10", 1, "0/0/0 6/19/2", 1290},
        {"covered, its end passed during the blank", 2, 30, 120, 5, "3/4/104/30", 65535, 1,
         "7/1/65535/0 p255 127.0.0.1 src14", 1, "", 20},
        {"covered, less than a minute left", 2, 30, 120, 5, "3/4/104/30", 65535, 1,
         "7/1/65535/0 p255 127.0.0.1 src14", 1, "", 89},
        {"not covered: its own time left, the end unused", 2, 180, 120, 5, "3/4/104", 5, 0,
         "3/4/2/104 p255 127.0.0.1 src11", 1, "", 1290},
        {"covered, shown for ever", 2, 100000, 120, 5, "3/4/104/65535", 65535, 1,
         "3/4/65535/104 p255 127.0.0.1 src11", 1, ""},
        {"covered, after a short power loss", 0, 90, 120, 5, "3/4/104", 65535, 1,
         "3/4/9/104 p255 127.0.0.1 src10", 1, "0/0/0 6/19/2"},
        // A blank of another source is no cover: the time left is the message's own.
        {"a local blank", 2, 180, 120, 5, "3/4/104", 5, 2, "3/4/2/104 p255 127.0.0.1 src11", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        Traps().clear();
        Actions();
        // Preset to 1 so that the change to 7 after a long power loss is visible.
        g_DataBase.Set(dbo::activationOrigin, 1, 0);
        g_DataBase.Set(dbo::dmsShortPowerLossTime, c.shortLoss, 0);
        ClearSlot();
        if (c.resetType == 0) {
            g_DataBase.SetText(dbo::dmsResetMessage, "", 0, 0);
        } else {
            // With type 5 all three messages name number 1 with CRC 0. Otherwise they name
            // messages 1, 2 and 3 with their stored CRCs, so the slot's message number shows which
            // of the three was chosen.
            const bool buffer = c.resetType == 5;
            IdCode(dbo::dmsShortPowerRecoveryMessage, 0, c.resetType, 1, buffer ? 0 : 0x101);
            IdCode(dbo::dmsLongPowerRecoveryMessage, 0, c.resetType, buffer ? 1 : 2,
                   buffer ? 0 : 0x102);
            IdCode(dbo::dmsResetMessage, 0, c.resetType, buffer ? 1 : 3, buffer ? 0 : 0x103);
        }
        if (std::string(c.stored) == "bad") {
            // Five bytes, not the 12 of an activation code.
            g_DataBase.SetText(dbo::storedActivateMessage, "short", 5, 0);
        } else if (*c.stored != '\0') {
            unsigned type = 0, number = 0, crc = 0, duration = 10;
            ASSERT_GE(std::sscanf(c.stored, "%u/%u/%x/%u", &type, &number, &crc, &duration), 3);
            CMsgActivationCode code;
            code.duration = uint16_t(duration);
            code.priority = 3;
            code.memoryType = uint8_t(type);
            code.messageNumber = uint16_t(number);
            code.crc = uint16_t(crc);
            std::memset(code.sourceAddress, 0, 4);
            code.Pack();
            g_DataBase.SetText(dbo::storedActivateMessage, code.raw, 12, 0);
        }
        g_DataBase.Set(dbo::dmsMessageTimeRemaining, c.remaining, 0);
        CMsgIDCode shown;
        // Blank 1 (type 7) is on display when blankSource is set, with that source mode; otherwise
        // message 1 (type 3) is shown under source mode 8.
        shown.Set(c.blankSource != 0 ? 7 : 3, 1, 0);
        g_DataBase.SetText(dbo::dmsMsgTableSource, shown.raw, CMsgIDCode::kSize, 0);
        g_DataBase.Set(dbo::dmsMsgSourceMode, c.blankSource != 0 ? c.blankSource : 8, 0);
        // The time saved before the restart, and the board's clock after the time off.
        const uint32_t saved = At(12, 0);
        g_DataBase.Set(dbo::storedActivationEnd, c.endAfterStop != 0 ? saved + c.endAfterStop : 0,
                       0);
        // Cleared so the check below sees only what the start-up restore writes.
        g_DataBase.Set(dbo::requestExpiry, 0, 0, 6);
        board_->Nvram().SetGlobalTime(saved);
        board_->Rtc().Set(int64_t(saved) + c.offSeconds);
        MakeClock();
        clock_->Poll();
        Start(c.kind);
        EXPECT_EQ(Slot(), c.slot);
        // The end is kept in slot 6 only when one was stored, the overheat blank covered the
        // message, and the message (type 3) was restored.
        const bool endKept = c.endAfterStop != 0 && c.blankSource == 1 && c.slot[0] == '3';
        EXPECT_EQ(g_DataBase.Get(dbo::requestExpiry, 6), endKept ? saved + c.endAfterStop : 0)
            << "the slot keeps the message's end";
        EXPECT_EQ(g_DataBase.Get(dbo::activationOrigin), c.origin);
        std::string traps;
        for (const std::string& t : Traps()) {
            traps += (traps.empty() ? "" : " ") + t;
        }
        EXPECT_EQ(traps, c.traps);
        // The global time register must show the board's clock after the time off, not the saved
        // stop time.
        EXPECT_EQ(g_DataBase.GetRegisterTime(dbo::globalTime), saved + c.offSeconds)
            << "the clock caught up";
    }
}

TEST_F(ScheduleTaskTest, MissingClockReportsAndRestoresWithoutOffTime) {
    // Type 7, number 4: with no clock there is no time off, and the reset restore requests this
    // code with source mode 11.
    IdCode(dbo::dmsResetMessage, 0, 7, 4, 0);
    clock_.reset();
    Start(2);
    EXPECT_NE(Captured().find("CScheduleTask::CheckResetType: error finding clock\n"),
              std::string::npos);
    EXPECT_EQ(Slot(), "7/4/65535/0 p255 127.0.0.1 src11");
}

// A change of the central system's address reaches the trap side on its database event only.
TEST_F(ScheduleTaskTest, CentralAddressOnItsDatabaseEvent) {
    Start();
    // Cleared first; one cycle after the database writes leaves the central address at 0, since
    // only the event flag makes the task copy it.
    g_NtcipIp = CNTCIP_IP{};
    g_DataBase.Set(dbo::brenRemoteIPAddress, 0x0A010203, 0);
    g_DataBase.Set(dbo::brenRemoteIPPort, 2162, 0);
    Cycle();
    EXPECT_EQ(g_NtcipIp.central, 0u);
    // Set from a thread in the kernel; after the next cycle the address, its first byte (10 for
    // 0x0A010203) and the trap port are copied.
    InThread([this] { tx_event_flags_set(&events_, CScheduleTask::kEventRemoteAddress, TX_OR); });
    Cycle();
    EXPECT_EQ(g_NtcipIp.central, 0x0A010203u);
    EXPECT_EQ(g_NtcipIp.centralBytes[0], 10);
    EXPECT_EQ(g_NtcipIp.centralTrapPort, 2162);
    // Reset so the global does not carry this address into later tests.
    g_NtcipIp = CNTCIP_IP{};
}

}  // namespace
}  // namespace schedule_task_test
