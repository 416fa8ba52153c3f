// The communication task on the stepped clock with the object store (notices on) and fakes for
// the parts it calls: comm loss and its message, the poll-time flag, the heartbeat reset, SNTP
// scheduling, the link check and activity watch, the letters and the file-operation lock.
#include "comm/comm_task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/links/comm_database.h"
#include "comm/ntcip_interface.h"
#include "comm/ntcip_transports.h"
#include "comm/tests/comm_task_fake_services.h"
#include "ntcip/event_logging.h"
#include "ntcip/snmp_set_staging.h"
#include "ntcip/trap_buffer.h"
#include "render/msg_activation_code.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"
#include "runtime/tests/kernel_fixture.h"
#include "store/rtos_notify_sink.h"
#include "store/time_registers.h"

namespace comm_task_test {
namespace {

using testing_support::Captured;

constexpr uint32_t kLocalSlot = 6;
constexpr uint32_t kStart = 1000000;  // global time of the first pass

class CommTaskTest : public testing_support::KernelTest {
protected:
    // The time registers and notice sink are attached before notices are switched on, so every
    // later write can reach the task. The command is then written with flags 0, so no notice is
    // raised, and the task starts with a stored value of 1.
    CommTaskTest() {
        db_.SetTimeRegisters(&clock_);
        db_.SetNotifySink(&sink_);
        db_.SetNotificationEnabled(true);
        db_.Set(dbo::brenCommCommand, 1, 0);
        SetTime(kStart);
        BuildTransports();
        CommSetDatabase(&db_);
    }
    // Teardown runs in the reverse order of construction: the kernel is shut down, then the task
    // object is released, then the database handle is cleared and the transports are ended.
    ~CommTaskTest() override {
        Shutdown();
        task_.reset();
        CommSetDatabase(nullptr);
        EndTransports();
    }

    // Creates the task; its first pass runs at tick 1200, at global time kStart.
    void StartTask(const std::function<void()>& define = {}) {
        // The event group is created inside Boot, not here, so `events_` only becomes a live flag
        // group once the kernel is booting. The sink already holds its address.
        task_ = std::make_unique<comm_task>(g_PostOffice, &events_, &services_);
        task_->Start();
        // `define` runs inside the boot callback, so tests can create extra kernel objects before
        // the first pass. Advance(1200) then brings the kernel to that first pass.
        Boot([this, define](uint8_t*) {
            ASSERT_EQ(tx_event_flags_create(&events_, "database"), TX_SUCCESS);
            ASSERT_TRUE(task_->Create(&stacks_));
            if (define) {
                define();
            }
        });
        Advance(1200);
    }

    // Both the test's copy and the global-time register are updated, so `now_` always matches what
    // the task reads on its next pass.
    void SetTime(uint32_t seconds) {
        now_ = seconds;
        db_.SetRegisterTime(dbo::globalTime, seconds, 0);
    }
    // Passes of 2 s of global time each; `requests` marks an SNMP request before each.
    void Passes(uint32_t count, bool requests = false) {
        for (uint32_t i = 0; i < count; ++i) {
            if (requests) {
                g_SnmpActivity = 1;
            }
            // Each pass adds 2 s to global time and 200 ticks to the kernel. One minute is
            // therefore 30 passes, and 29 passes come to 58 s.
            SetTime(now_ + 2);
            Advance(200);
        }
    }
    void Request() { g_SnmpActivity = 1; }

    uint32_t Get(const DbObject& object, uint32_t row = 0) { return db_.Get(object, row); }
    void Set(const DbObject& object, uint32_t value, uint32_t row = 0) {
        db_.Set(object, value, kDbNotify, row);
    }
    // Bit 0x2 of the short error status is the comm-error bit that these tests watch.
    bool CommError() { return (Get(dbo::shortErrorStatus) & 0x2) != 0; }
    void LossMessage(const std::vector<uint8_t>& octets) {
        db_.SetText(dbo::dmsCommunicationsLossMessage, octets.data(), uint32_t(octets.size()), 0);
    }
    // The local request slot's code; empty when none is written.
    std::vector<uint8_t> LocalCode() {
        // ReadText may report more octets than the 16-octet buffer holds, so the length is clamped
        // before the vector is built.
        uint8_t raw[16] = {};
        const uint32_t n = db_.ReadText(dbo::requestCode, raw, sizeof raw, kLocalSlot);
        return std::vector<uint8_t>(raw, raw + (n < sizeof raw ? n : sizeof raw));
    }
    // Writes zero octets to the local slot. LocalCode() then returns empty, so a later write by
    // the task is visible.
    void ClearLocalCode() { db_.SetText(dbo::requestCode, "", 0, 0, kLocalSlot); }

    MemoryTimeRegisters clock_;
    TX_EVENT_FLAGS_GROUP events_{};
    RtosNotifySink sink_{&g_PostOffice, &events_};
    CDataBase db_{0x10000};
    FakeCommServices services_;
    std::unique_ptr<comm_task> task_;
    uint32_t now_ = 0;
};

TEST_F(CommTaskTest, ThreadStartsTheNetworkAndAnnouncesItself) {
    DebugSetTraceLevel(1);
    StartTask();
    EXPECT_EQ(services_.networkStarts, 1);
    EXPECT_NE(Captured().find("Communication Start...\n"), std::string::npos);
    EXPECT_NE(Captured().find("Initializing Ethernet\n"), std::string::npos);
    EXPECT_EQ(services_.trapPasses, 1) << "one pass so far";
    EXPECT_EQ(task_->LastCommTimestamp(), kStart) << "the first pass stamps the start";
    Passes(3);
    EXPECT_EQ(services_.trapPasses, 4);
    EXPECT_EQ(services_.linkChecks, 4);
}

TEST_F(CommTaskTest, CommLossActivatesTheMessageOncePerLoss) {
    // A 1-minute loss time plus a five-octet message. By the later checks, the first octet becomes
    // the memory type, the next two the message number and the last two the CRC.
    Set(dbo::dmsTimeCommLoss, 1);
    LossMessage({3, 0x00, 0x07, 0xAB, 0xCD});
    StartTask();
    Passes(29);  // 58 s
    EXPECT_FALSE(CommError());
    EXPECT_TRUE(LocalCode().empty());
    // The thirtieth pass reaches 60 s without a request. The bit is set and a 12-octet activation
    // code is written to the local slot.
    Passes(1);  // 60 s
    EXPECT_TRUE(CommError());
    CMsgActivationCode code;
    ASSERT_EQ(LocalCode().size(), 12u);
    code.Unpack(LocalCode().data());
    EXPECT_EQ(code.priority, 255);
    EXPECT_EQ(code.memoryType, 3);
    EXPECT_EQ(code.messageNumber, 7);
    EXPECT_EQ(code.crc, 0xABCD);
    EXPECT_EQ(code.duration, 0xFFFF);
    EXPECT_EQ(std::vector<uint8_t>(code.sourceAddress, code.sourceAddress + 4),
              (std::vector<uint8_t>{127, 0, 0, 1}));
    EXPECT_EQ(Get(dbo::requestSourceMode, kLocalSlot), 12u);
    EXPECT_EQ(Get(dbo::requestOrigin, kLocalSlot), 2u);

    // Clearing the code and passing 100 s more shows it is not rewritten while the same loss
    // lasts.
    ClearLocalCode();
    Passes(50);
    EXPECT_TRUE(LocalCode().empty()) << "once per loss";
    EXPECT_TRUE(CommError());

    // One request clears the bit and restarts the period. Thirty passes later, a second loss
    // writes the code again.
    Request();
    Passes(1);
    EXPECT_FALSE(CommError()) << "a request clears the bit";
    Passes(30);
    EXPECT_TRUE(CommError()) << "a second loss";
    EXPECT_EQ(LocalCode().size(), 12u);
}

TEST_F(CommTaskTest, CommLossMessageEdgeCases) {
    struct Case {
        const char* what;
        uint32_t minutes;
        std::vector<uint8_t> message;
        uint32_t timeRemaining;
        bool bitSet;
        size_t codeSize;
        uint16_t duration;
    };
    // Messages of four, six or zero octets still set the bit but write no code. Memory type 5
    // takes the 25 in time remaining as its duration, while type 3 gets 0xFFFF.
    const Case cases[] = {
        {"off", 0, {3, 0, 1, 0, 0}, 0, false, 0, 0},
        {"four octets", 1, {3, 0, 1, 0}, 0, true, 0, 0},
        {"six octets", 1, {3, 0, 1, 0, 0, 0}, 0, true, 0, 0},
        {"empty", 1, {}, 0, true, 0, 0},
        {"current buffer keeps its time", 1, {5, 0, 1, 0, 0}, 25, true, 12, 25},
        {"changeable runs without end", 1, {3, 0, 1, 0, 0}, 25, true, 12, 0xFFFF},
    };
    // The task is started only for the first case. Each case clears the bit and the code and makes
    // a request, so its 61 passes (122 s) span one full loss period.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(dbo::dmsTimeCommLoss, c.minutes);
        Set(dbo::dmsMessageTimeRemaining, c.timeRemaining);
        LossMessage(c.message);
        Set(dbo::shortErrorStatus, 0);
        ClearLocalCode();
        Request();
        if (task_ == nullptr) {
            StartTask();
        }
        Passes(61);
        EXPECT_EQ(CommError(), c.bitSet);
        ASSERT_EQ(LocalCode().size(), c.codeSize);
        if (c.codeSize == 12) {
            CMsgActivationCode code;
            code.Unpack(LocalCode().data());
            EXPECT_EQ(code.duration, c.duration);
        }
    }
    // Off: a bit set elsewhere is left alone.
    Set(dbo::dmsTimeCommLoss, 0);
    // With the loss time at 0, the task neither sets nor clears the bit, so a value written
    // elsewhere survives two passes.
    Set(dbo::shortErrorStatus, 0x2);
    Request();
    Passes(2);
    EXPECT_TRUE(CommError());
}

TEST_F(CommTaskTest, LocalModeAndAClockSetBackDelayTheLoss) {
    Set(dbo::dmsTimeCommLoss, 1);
    LossMessage({3, 0, 1, 0, 0});
    // Written with kDbSkipValidation rather than through Set(), so the value is stored unchecked.
    // Control mode 2 keeps the loss from being declared for 100 passes.
    db_.Set(dbo::dmsControlMode, 2, kDbSkipValidation);
    StartTask();
    Passes(100);
    EXPECT_FALSE(CommError()) << "local mode";
    // Mode 4 starts a fresh period from this point: 29 passes stay clear and the thirtieth sets
    // the bit.
    db_.Set(dbo::dmsControlMode, 4, kDbSkipValidation);
    Passes(29);
    EXPECT_FALSE(CommError()) << "leaving local mode starts a full period";
    Passes(1);
    EXPECT_TRUE(CommError());

    // A request, then the clock goes back an hour: still communicating.
    Request();
    Passes(1);
    ASSERT_FALSE(CommError());
    // The clock goes back by 3600 s. The 20 passes that follow still count as communicating
    // instead of producing a huge or negative gap.
    SetTime(now_ - 3600);
    Passes(20);
    EXPECT_FALSE(CommError());
    // The first pass after the setback is at T-3600+2, and `now_` ends at T-3600+40. That pass's
    // time is therefore now_-38, so the timestamp was re-stamped there.
    EXPECT_EQ(task_->LastCommTimestamp(), now_ - 38) << "the first pass after it";
}

TEST_F(CommTaskTest, PollTimeFlagSilencesTrapsAndLogging) {
    // A maximum poll time of 1 minute with the enable set. The flag rises on the thirtieth quiet
    // pass, as the comm loss does.
    Set(dbo::fdotDmsMaxPollTime, 1);
    Set(dbo::fdotDmsMaxPollTimeEnable, 1);
    Set(dbo::brenCommConfigTraps, 3, 4);  // UDP push
    Set(dbo::brenTrapsGeneric, 0x01);     // cold start
    StartTask();
    Passes(29);
    EXPECT_EQ(task_->PollTimeFlag(), 0);
    Passes(1);
    EXPECT_EQ(task_->PollTimeFlag(), 1);
    EXPECT_TRUE(CommPollTimeExceeded());

    trap_record record;
    // The trap buffer is emptied first, so IsEmpty() proves that SendTrap added nothing while the
    // flag was raised.
    while (g_TrapBuffer.Pop(&record)) {
    }
    EXPECT_EQ(CNTCIP::SendTrap(0, 0, 0, nullptr), 0);
    EXPECT_TRUE(g_TrapBuffer.IsEmpty());

    // A clock set back does not raise it.
    Request();
    Passes(1);
    EXPECT_EQ(task_->PollTimeFlag(), 0);
    SetTime(now_ - 3600);
    Passes(5);
    EXPECT_EQ(task_->PollTimeFlag(), 0);
    // With the flag down, SendTrap returns 1, against 0 while it was raised.
    EXPECT_EQ(CNTCIP::SendTrap(0, 0, 0, nullptr), 1);

    Passes(30);
    ASSERT_EQ(task_->PollTimeFlag(), 1);
    // Clearing the enable drops a raised flag on the next pass, even with no request.
    Set(dbo::fdotDmsMaxPollTimeEnable, 0);
    Passes(1);
    EXPECT_EQ(task_->PollTimeFlag(), 0) << "switched off";
}

TEST_F(CommTaskTest, HeartbeatResetsOnlyAfterTheClockWasSetAndWhileCommunicating) {
    struct Case {
        uint32_t threshold;
        bool clockSet;
        bool lost;
        uint32_t seconds;
        bool reset;
    };
    // The cases cover a threshold of 0, a clock never set, a comm loss, 56 s (28 passes, below 60)
    // and 60 s (30 passes, reaching it). Only the last two cases with a set clock and no loss
    // reset. A 1-second threshold during a loss still does not.
    const Case cases[] = {
        {0, true, false, 600, false}, {60, false, false, 600, false}, {60, true, true, 600, false},
        {60, true, false, 56, false}, {60, true, false, 60, true},    {60, true, false, 600, true},
        {1, true, true, 10, false},
    };
    StartTask();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.threshold << " " << c.clockSet << " " << c.lost << " " << c.seconds);
        // Each case starts from a cleared saved time and known values. A reset then shows as the
        // reset flag at 1, source mode 7 turning to 1, and origin 9 turning to 0.
        task_->SetSavedGlobalTime(0);
        Set(dbo::dmsSWReset, 0);
        Set(dbo::dmsMsgSourceMode, 7);
        Set(dbo::activationOrigin, 9);
        Set(dbo::brenHeartBeatThreshold, c.threshold);
        Set(dbo::shortErrorStatus, c.lost ? 0x2 : 0);
        Request();
        Passes(1);
        // The saved time is set after one pass, so the heartbeat interval is counted from `now_`
        // at that moment.
        task_->SetSavedGlobalTime(c.clockSet ? now_ : 0);
        // Requests are made during these passes too, so the reset happens while communicating, not
        // because requests stopped.
        Passes(c.seconds / 2, true);
        EXPECT_EQ(Get(dbo::dmsSWReset), c.reset ? 1u : 0u);
        EXPECT_EQ(Get(dbo::dmsMsgSourceMode), c.reset ? 1u : 7u);
        EXPECT_EQ(Get(dbo::activationOrigin), c.reset ? 0u : 9u);
        if (c.reset) {
            EXPECT_EQ(task_->SavedGlobalTime(), 0u);
            EXPECT_NE(Captured().find("Reset controller ->time_now = "), std::string::npos);
        }
        if (c.lost && c.threshold != 0) {
            EXPECT_NE(Captured().find("Comm Loss, don't reset\n"), std::string::npos);
        }
        Captured().clear();
    }
}

TEST_F(CommTaskTest, ALossAndItsEndDoNotArmTheHeartbeatOfAClockNeverSet) {
    StartTask();
    // The clock is never set. Neither entering nor leaving a loss may arm the heartbeat, even
    // across 600 s of polling with a 60 s threshold.
    task_->SetSavedGlobalTime(0);
    Set(dbo::brenHeartBeatThreshold, 60);
    Set(dbo::shortErrorStatus, 0x2);
    Passes(10);
    Set(dbo::shortErrorStatus, 0);
    Passes(300, true);  // the central system keeps polling, never sets the clock
    EXPECT_EQ(Get(dbo::dmsSWReset), 0u);
    EXPECT_EQ(task_->SavedGlobalTime(), 0u);
}

TEST_F(CommTaskTest, SntpFirstAfterAMinuteEveryMinuteUntilAnsweredThenEveryPollTime) {
    services_.sntpConfigured = true;
    Set(dbo::brenNTPPollTime, 2);
    StartTask();
    // The first pass is at tick 1200, so 30 passes (6000 ticks) give the first SNTP request at
    // tick 7200.
    const ULONG first = 1200;  // tick of the first pass
    Passes(200);
    ASSERT_GE(services_.requests.size(), 3u);
    EXPECT_EQ(services_.requests[0] - first, 30u * 200) << "about a minute after start";
    // With no answer, requests repeat every 31 passes, and the interval handed over stays at 30.
    EXPECT_EQ(services_.requests[1] - services_.requests[0], 31u * 200);
    EXPECT_EQ(services_.requests[2] - services_.requests[1], 31u * 200);
    EXPECT_EQ(services_.intervals, std::vector<uint32_t>{30});

    // After an answer, the interval becomes 60 (the poll time of 2 minutes), and requests follow
    // every 61 passes.
    services_.serverAnswers = true;
    services_.requests.clear();
    Passes(31);
    ASSERT_EQ(services_.requests.size(), 1u);
    EXPECT_EQ(services_.intervals, (std::vector<uint32_t>{30, 60}));
    Passes(200);
    ASSERT_GE(services_.requests.size(), 3u);
    EXPECT_EQ(services_.requests[2] - services_.requests[1], 61u * 200) << "every 2 minutes";
}

TEST_F(CommTaskTest, SntpStaysIdleWhenNotStarted) {
    StartTask();
    Passes(100);
    // Without `sntpConfigured`, neither an interval nor a request is ever issued.
    EXPECT_TRUE(services_.intervals.empty());
    EXPECT_TRUE(services_.requests.empty());
}

TEST_F(CommTaskTest, UdpClientIsDrainedEachPass) {
    StartTask();
    services_.udpQueued = 5;
    services_.udpReads = 0;
    Passes(1);
    EXPECT_EQ(services_.udpQueued, 0u);
    // Five queued datagrams take six reads: the last read finds the queue empty and ends the
    // drain.
    EXPECT_EQ(services_.udpReads, 6u);
    services_.udpQueued = 1000;
    Passes(1);
    // With 1000 queued, one pass takes 64, leaving 936.
    EXPECT_EQ(services_.udpQueued, 1000u - 64u) << "a flood is drained in bounded bites";
}

TEST_F(CommTaskTest, DhcpRenewalOnlyOnLaterLinkUpsUnderDhcp) {
    Set(dbo::brenEthernetMode, 2);
    services_.panel = true;
    StartTask();
    // The link state per step. Renewals rise only on a 0→1 change after the first link-up, giving
    // 0,0,0,1,1,1,2.
    const uint8_t script[] = {1, 1, 0, 1, 0, 0, 1};
    const int renewals[] = {0, 0, 0, 1, 1, 1, 2};
    for (size_t i = 0; i < sizeof script; ++i) {
        services_.link = script[i];
        // Two passes per step, because the link letter posted on one pass is taken on the next.
        Passes(2);  // the letter is taken on the next pass
        EXPECT_EQ(services_.dhcpRenewals, renewals[i]) << i;
    }
    EXPECT_EQ(services_.indicators.back(), 51u) << "panel indicator 5 on";
    services_.link = 0;
    Passes(1);
    EXPECT_EQ(services_.indicators.back(), 52u);

    // Static addresses: no renewal.
    Set(dbo::brenEthernetMode, 1);
    services_.link = 1;
    Passes(2);
    EXPECT_EQ(services_.dhcpRenewals, 2);
}

TEST_F(CommTaskTest, FailedRenewalRestartsTheDhcpClient) {
    StartTask();
    g_PostOffice.PostLetter(kLetterDhcpRenew);
    Passes(1);
    EXPECT_EQ(services_.dhcpRenewals, 1);
    EXPECT_EQ(services_.dhcpStops, 0);
    EXPECT_NE(Captured().find("calling nx_dhcp_force_renew\n"), std::string::npos);
    // A nonzero renewal status makes the task stop and restart the DHCP client once.
    services_.dhcpStatus = 0x9B;
    g_PostOffice.PostLetter(kLetterDhcpRenew);
    Passes(1);
    EXPECT_NE(Captured().find("nx_dhcp_force_renew failed:9B, try to restart DHCP\n"),
              std::string::npos);
    EXPECT_EQ(services_.dhcpStops, 1);
    EXPECT_EQ(services_.dhcpStarts, 1);
}

TEST_F(CommTaskTest, SilentControllerGetsFourSoftResetsUntilAnInterrupt) {
    StartTask();
    // 3000 passes without any interrupt seen trigger no soft reset.
    Passes(3000);
    EXPECT_EQ(services_.softResets, 0) << "no interrupt seen yet";
    services_.interruptSeen = true;
    services_.interrupts = 7;
    // The interrupt count changing from its stored value restarts the silence count. 1200 further
    // passes without change then give one soft reset.
    Passes(1);  // the count changes: stored
    Passes(1199);
    EXPECT_EQ(services_.softResets, 0);
    Passes(1);
    EXPECT_EQ(services_.softResets, 1);
    // Another 6000 passes bring only three more, capped at four. Even the trace line stops after
    // that.
    Passes(1200 * 5);
    EXPECT_EQ(services_.softResets, 4) << "silence after the fourth";
    Captured().clear();
    Passes(1200);
    EXPECT_EQ(services_.softResets, 4);
    EXPECT_EQ(Captured().find("Ethernet soft reset"), std::string::npos);

    services_.interrupts = 8;
    // A new count re-arms them: one pass to store 8, then 1200 passes give the fifth reset.
    Passes(1 + 1200);
    EXPECT_EQ(services_.softResets, 5) << "one interrupt re-arms them";
    EXPECT_NE(Captured().find("Ethernet soft reset\n"), std::string::npos);
}

TEST_F(CommTaskTest, FailedPhyAsksThePeripheralTaskAndResetsOnItsReply) {
    // Statics, so the captureless lambdas can reach the event group and subscriber.
    static TX_EVENT_FLAGS_GROUP responderEvents;
    static subscriber* responder = nullptr;
    subscriber peripheral(&g_PostOffice, &responderEvents, 1, &runner_);
    responder = &peripheral;
    static const uint32_t kTakes[] = {kLetterEthernetReset, kLetterNone};
    services_.phyFailed = true;
    StartTask([] { tx_event_flags_create(&responderEvents, "peripheral"); });
    // No subscriber takes the Ethernet reset letter yet, so the failed PHY causes no board reset.
    EXPECT_EQ(services_.boardResets, 0) << "nobody to ask: no reset";

    ASSERT_TRUE(peripheral.Start(kTakes));
    // The responder answers the first letter it receives with the reply letter, releases it and
    // ends. Otherwise it waits on bit 1 of its own event group.
    StartInThread([] {
        for (;;) {
            letter_s* request = nullptr;
            if (responder->Receive(&request)) {
                letter_s reply(kLetterEthernetResetReply);
                g_PostOffice.Reply(*request, reply);
                responder->Release(request);
                return;
            }
            ULONG actual = 0;
            tx_event_flags_get(&responderEvents, 1, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER);
        }
    });
    Passes(2);
    EXPECT_EQ(services_.boardResets, 1);
    Shutdown();
}

TEST_F(CommTaskTest, SpecialFeatureTransitions) {
    struct Step {
        uint32_t features;
        uint32_t mask;  // 5: left alone
        bool timeBase;
    };
    // Either feature bit going from clear to set gives a full mask; going from set to clear gives
    // 0. An unchanged bit leaves the 5 written each step. Only bit 0x20 being newly set also moves
    // the time base.
    const Step steps[] = {
        {0x20, 0xFFFFFFFF, true},  // the first letter counts a set bit as newly set
        {0x60, 0xFFFFFFFF, false}, {0x20, 0, false},          {0x20, 5, false},
        {0x00, 0, false},          {0x40, 0xFFFFFFFF, false}, {0x00, 0, false},
    };
    StartTask();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.features);
        db_.SetText(dbo::communityNameUser, "x", 1, 0);
        db_.Set(dbo::communityNameAccessMask, 5, 0);
        Set(dbo::controllerStandardTimeZone, 3600);
        // Local time is two hours ahead of global time. When the time base moves, the standard
        // zone becomes 0 and global time takes this local value.
        const uint32_t local = now_ + 7200;
        db_.Set(dbo::controllerLocalTime, local, 0);
        Set(dbo::brenSpecialFeatureSet, s.features);
        Passes(1);
        EXPECT_EQ(Get(dbo::communityNameAccessMask), s.mask);
        uint32_t length = 0;
        EXPECT_STREQ(db_.GetText(dbo::communityNameUser, &length), s.mask == 5 ? "x" : "tamsol");
        EXPECT_EQ(Get(dbo::controllerStandardTimeZone), s.timeBase ? 0u : 3600u);
        if (s.timeBase) {
            EXPECT_EQ(db_.GetRegisterTime(dbo::globalTime), local);
            // Resyncs `now_` with the moved global time, so later passes keep advancing from it.
            SetTime(db_.GetRegisterTime(dbo::globalTime));
        }
    }
}

TEST_F(CommTaskTest, LettersWithinAPass) {
    StartTask();
    // 110: the web server's stop request is taken and cleared without a notice.
    Set(dbo::brenFeatureSet, 0x16);
    Passes(1);
    EXPECT_EQ(services_.httpStops, 1);
    EXPECT_EQ(Get(dbo::brenFeatureSet), 0x14u);
    Set(dbo::brenFeatureSet, 0x14);
    Passes(1);
    EXPECT_EQ(services_.httpStops, 1);

    // 105: the reconfiguration state is applied within the pass that takes the letter.
    struct Case {
        uint32_t state, stored, runs;
    };
    // States 4 and 3 are stored as 1 and run one reconfiguration. State 1 is stored but runs none,
    // and 0 stays 0.
    for (const Case& c : {Case{4, 1, 1}, Case{3, 1, 1}, Case{1, 1, 0}, Case{0, 0, 0}}) {
        const uint32_t before = task_->Reconfigurations();
        Set(dbo::brenCommCommand, c.state);
        Passes(1);
        EXPECT_EQ(Get(dbo::brenCommCommand), c.stored) << c.state;
        EXPECT_EQ(task_->Reconfigurations() - before, c.runs) << c.state;
    }

    // 100: the stack report.
    g_PostOffice.PostLetter(kLetterCommStackReport);
    Passes(1);
    EXPECT_NE(Captured().find("Communication Stack Used: "), std::string::npos);
}

TEST_F(CommTaskTest, StatusRequestIsAnswered) {
    StartTask();
    // Statics, so the captureless thread lambda can store the reply and whether it came within the
    // 1000-tick wait.
    static letter_s reply;
    static bool answered = false;
    StartInThread([] {
        letter_s request(kLetterCommRequest);
        answered = g_PostOffice.SendAndWait(request, reply, 1000);
    });
    Passes(2);
    EXPECT_TRUE(answered);
    EXPECT_EQ(reply.id, uint32_t(kLetterCommReply));
}

TEST_F(CommTaskTest, DatabaseSignalsRunTheTransferStepAndTakeTheCommLossTime) {
    StartTask();
    // Status 3 runs no transfer step. Status 6 runs exactly one per signal, and the signal's event
    // bits are left cleared afterwards.
    Set(dbo::brenFileTransferStatus, 3);
    Passes(1);
    EXPECT_TRUE(services_.fileSteps.empty()) << "only while the status holds 6";
    Set(dbo::brenFileTransferStatus, 6);
    Passes(1);
    EXPECT_EQ(services_.fileSteps, std::vector<bool>{true});
    Passes(1);
    EXPECT_EQ(services_.fileSteps.size(), 1u) << "once per signal";
    EXPECT_EQ(events_.tx_event_flags_group_current & 0x8008000u, 0u);

    // The comm-loss time is taken from its notice.
    LossMessage({3, 0, 1, 0, 0});
    // The loss time is written after start. 31 passes reaching the bit shows the task took the new
    // value from its notice.
    Set(dbo::dmsTimeCommLoss, 1);
    Passes(31);
    EXPECT_TRUE(CommError());
}

TEST_F(CommTaskTest, TransferWithoutStepsIsResetAfter6000Passes) {
    StartTask();
    // Set from within a kernel thread by InThread. A step at pass 3000 restarts the count: 5999
    // passes keep status 4, the 6000th pass reaches the limit, and the next pass resets status to
    // 0.
    InThread([this] { task_->SetTransferInProgress(true); });
    Set(dbo::brenFileTransferStatus, 4);
    Passes(3000);
    task_->FileTransferStepped();
    Passes(5999);
    EXPECT_EQ(Get(dbo::brenFileTransferStatus), 4u);
    Passes(1);
    EXPECT_EQ(task_->FileOperationPasses(), 6000u);
    Passes(1);
    EXPECT_EQ(Get(dbo::brenFileTransferStatus), 0u);
    // Setting 4 again is not reset within 10 passes, so the reset happens once per transfer.
    Set(dbo::brenFileTransferStatus, 4);
    Passes(10);
    EXPECT_EQ(Get(dbo::brenFileTransferStatus), 4u) << "reset once";
}

TEST_F(CommTaskTest, FileOperationLockLetsOneThreadThrough) {
    // Statics, because the thread entry passed to tx_thread_create is a captureless lambda.
    static comm_task* task = nullptr;
    static bool second = false;
    static TX_THREAD other;
    static uint8_t stack[4096];
    second = false;
    StartTask([] {
        // The other thread, at priority 3, is created suspended. It only tries the lock after the
        // main test holds it.
        tx_thread_create(
            &other, "other",
            [](ULONG_PTR) {
                task->LockFileOperation();
                second = true;
                task->UnlockFileOperation();
            },
            0, stack, sizeof stack, 3, 3, 0, TX_DONT_START);
    });
    task = task_.get();
    InThread([] { task->LockFileOperation(); });
    EXPECT_TRUE(task_->FileOperationRunning());
    tx_thread_resume(&other);
    // While the lock is held, the resumed thread stays blocked. Only after the unlock does it set
    // `second`, and no operation is left running.
    Advance(10);
    EXPECT_FALSE(second);
    InThread([] { task->UnlockFileOperation(); });
    Advance(10);
    EXPECT_TRUE(second);
    EXPECT_FALSE(task_->FileOperationRunning());
}

TEST_F(CommTaskTest, TerminateSuspendsTheInterfaceThreadsAndEndsTheTask) {
    static TX_THREAD* dispatch = nullptr;
    static uint8_t stack[4096];
    // The interface's UDP dispatch thread is created before the first pass, so the terminate
    // letter has a live thread to suspend.
    dispatch = &NtcipInterface(kIfCcpPmpp).agent.udp_dispatch;
    StartTask([] {
        tx_thread_create(
            dispatch, "SNMP UDP Dispatch",
            [](ULONG_PTR) {
                for (;;) {
                    tx_thread_sleep(10);
                }
            },
            0, stack, sizeof stack, 3, 3, 0, TX_AUTO_START);
    });
    g_PostOffice.PostLetter(kLetterCommTerminate);
    Passes(1);
    EXPECT_EQ(dispatch->tx_thread_state, TX_SUSPENDED);
    EXPECT_EQ(task_->thread.tx_thread_state, TX_TERMINATED);
    // After termination, the trap pass count stays frozen for three more passes.
    const int passes = services_.trapPasses;
    Passes(3);
    EXPECT_EQ(services_.trapPasses, passes);
}

}  // namespace
}  // namespace comm_task_test
