// The cellular modem task on the stepped clock against a scripted modem in place of its telnet
// line: detection (identity, carrier, echoes, long answers, no modem, silence, a modem closing),
// activation (the GSM and CDMA command texts in order, weak signal before any provisioning
// command, refusals and time-outs), the signal poll into the aux io row and the RSSI object
// with its bands in English and French, the poll timer, and a screen asking for the signal's
// text while a poll waits for a silent modem.

#include "comm/services/modem_task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "comm/services/tests/recording_aux_io.h"
#include "comm/services/tests/scripted_modem.h"
#include "runtime/tests/kernel_fixture.h"
#include "store/data_base.h"
#include "store/object_ids.h"

namespace modem_task_test {
namespace {

using modem_test::Answers;
using modem_test::Ok;
using modem_test::Raven;
using modem_test::ScriptedModem;

// Every activation sends these rows first: the first row after the greeting, the modem's settings,
// the save with AT&W, and then the signal query. The answer to that query decides whether the
// carrier's provisioning commands follow.
const std::vector<std::string> kActivationRows = {
    "73920\r",
    "AT*TELNETTIMEOUT=20\r",
    "AT*DPORT=3001\r",
    "AT*HOSTPRIVMODE=0\r",
    "AT*MODEMNAME=#NETPHONE\r",
    "AT*DOMAIN=eairlink.com\r",
    "AT*IPMANAGER1=edns2.eairlink.com\r",
    "AT*IPMGRUPDATE1=255\r",
    "AT*IPMANAGER2=eairlink.com\r",
    "AT*IPMGRUPDATE2=255\r",
    "AT&W\r",
    "AT*NETRSSI?\r",
};

// The first list is taken by value, so each case builds its own list without touching
// kActivationRows.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ModemTaskTest : public testing_support::KernelTest {
protected:
    // The kernel boots on the stepped clock and advances one tick, so the task is created at tick
    // 1. The poll timer test counts from that tick. The task is built inside a kernel thread with
    // the database, the recording aux io and the scripted modem as its environment.
    void SetUp() override {
        Boot();
        Advance(1);
        CModemTask::Environment environment;
        environment.db = &db_;
        environment.auxIo = &aux_;
        environment.line = &modem_;
        InThread(
            [&] { task_ = std::make_unique<CModemTask>(&stacks_, nullptr, nullptr, environment); });
        // Every test starts from the default answers. Cases replace them with Reset or by editing
        // the map.
        modem_.answers = Raven();
    }
    void TearDown() override {
        InThread([this] { task_.reset(); });
        KernelTest::TearDown();
    }

    // Asks the task for a detection or an activation and waits for its result bits.
    ULONG Ask(ULONG request, ULONG limit = 20000) {
        // The request is set from a kernel thread, as the task's event flags require.
        InThread([this, request] { tx_event_flags_set(&task_->events, request, TX_OR); });
        // These are all seven result bits. A request ends when any one of them appears.
        const ULONG results = kModemNoModem | kModemDetected | kModemWeakSignal | kModemActivated |
                              kModemTimedOut | kModemNotSupported | kModemRefused;
        const ULONG start = Now();
        ULONG taken = 0;
        // Each round takes any result bit with TX_OR_CLEAR, so a result is read only once. It then
        // steps 10 ticks. After limit ticks with no bit the method returns 0, and elapsed_ keeps
        // the ticks used so tests can check a minimum wait.
        while (taken == 0 && Now() - start < limit) {
            InThread([&] {
                tx_event_flags_get(&task_->events, results, TX_OR_CLEAR, &taken, TX_NO_WAIT);
            });
            if (taken == 0) {
                Advance(10);
            }
        }
        elapsed_ = Now() - start;
        return taken;
    }
    ULONG Now() {
        ULONG now = 0;
        InThread([&] { now = tx_time_get(); });
        return now;
    }
    // A poll on the test's thread, the clock running until it ends.
    int Poll() {
        // PollSignal runs on a started thread while the clock steps 10 ticks at a time, for at
        // most 10000 ticks. A poll still running after that returns -1.
        int result = -1;
        bool done = false;
        StartInThread([&] {
            result = task_->PollSignal();
            done = true;
        });
        for (int i = 0; i < 1000 && !done; ++i) {
            Advance(10);
        }
        return result;
    }
    // Account data as the panel's carrier screens store it.
    void Account(const DbObject& object, const std::string& text) {
        // The text is stored with its length and no terminator.
        db_.SetText(object, text.data(), uint32_t(text.size()), 0);
    }

    CDataBase db_;
    ScriptedModem modem_;
    modem_test::RecordingAuxIo aux_;
    std::unique_ptr<CModemTask> task_;
    ULONG elapsed_ = 0;
};

TEST_F(ModemTaskTest, CreationRegistersTheAuxIoRowAndTheTexts) {
    // The task asks for row 0 as type 3, direction 2 and resolution 1. Before any detection all
    // three texts are "N/A" and the RSSI is -127, which means no reading. Destroying the task
    // gives row 0 back.
    EXPECT_TRUE(aux_.registered);
    EXPECT_EQ(aux_.row, 0u);
    EXPECT_EQ(aux_.type, 3);
    EXPECT_EQ(aux_.direction, 2);
    EXPECT_EQ(aux_.resolution, 1);
    EXPECT_EQ(aux_.description, "MODEM SIGNAL STRENGTH");
    EXPECT_STREQ(task_->model, "N/A");
    EXPECT_STREQ(task_->esn, "N/A");
    EXPECT_STREQ(task_->phone, "N/A");
    EXPECT_EQ(task_->Rssi(), -127);
    InThread([this] { task_.reset(); });
    EXPECT_EQ(aux_.unregistered, std::vector<uint32_t>{0});
}

TEST_F(ModemTaskTest, DetectionReadsTheIdentityAndTheCarrier) {
    struct Case {
        const char* op;
        uint8_t carrier;
        const char* name;
    };
    // The carrier comes from the operator's name first. A trailing network number counts only
    // after a blank, so a bare "310410" maps to carrier 0 and is named Unknown.
    const Case cases[] = {
        {"Verizon Wireless", 1, "Verizon"},
        {"Sprint PCS", 2, "Sprint"},
        {"Alltel", 3, "Alltel"},
        {"Bell Mobility", 4, "Bell"},
        {"Telus 302220", 5, "Telus"},  // a name comes before a number
        {"AT&T 310410", 6, "ATT"},
        {"Rogers Wireless 302720", 7, "Rogers"},
        {"T-Mobile", 0, "Unknown"},
        {"310410", 0, "Unknown"},  // the number counts only after a blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        modem_.answers = Raven(c.op);
        modem_.commands.clear();
        EXPECT_EQ(Ask(kModemDetect), ULONG(kModemDetected));
        EXPECT_STREQ(task_->model, "Raven-E EV-DO");
        EXPECT_STREQ(task_->esn, "0x60250A1C");
        EXPECT_STREQ(task_->phone, "5145550123");
        EXPECT_EQ(task_->carrier, c.carrier);
        EXPECT_STREQ(CModemTask::GetCarrierName(task_.get()), c.name);
        // Each detection sends the first row, ATE0, the time-out and the four queries in this
        // order, then disconnects.
        EXPECT_EQ(modem_.commands,
                  (std::vector<std::string>{"73920\r", "ATE0\r", "AT*TELNETTIMEOUT=20\r", "ATI3\r",
                                            "ATI0\r", "AT*NETOP?\r", "AT*NETPHONE?\r"}));
        EXPECT_FALSE(modem_.Connected()) << "disconnected after the dialogue";
    }
    // The address and port come from the last Connect, which is the same for every case.
    EXPECT_EQ(modem_.address, 0xC0A80D1Fu);
    EXPECT_EQ(modem_.port, 2332u);
}

TEST_F(ModemTaskTest, DetectionCleansTheAnswersUp) {
    struct Case {
        const char* what;
        std::string answer;
        const char* model;
    };
    const std::string longName(100, 'M');
    // Answers are cleaned as follows. An echoed command line is skipped, control octets are
    // dropped, and text stops at OK. An answer without OK is kept whole. An answer longer than the
    // field is cut to 34 characters and a terminator.
    const Case cases[] = {
        {"the command echoed (a modem that ignores ATE0)", "ATI0\r\nRaven-E\r\nOK\r\n", "Raven-E"},
        {"an echo without its line end: nothing else", "ATI0", ""},
        {"control octets and text past OK", "\x01Raven\x7F-E\r\nOK trailing", "Raven-E"},
        {"no OK: kept with its line ends", "\r\nERROR\r\n", "\r\nERROR\r\n"},
        {"longer than the text: cut to 34 and a zero", longName,
         "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modem_.answers["ATI0\r"] = c.answer;
        EXPECT_EQ(Ask(kModemDetect), ULONG(kModemDetected));
        EXPECT_STREQ(task_->model, c.model);
    }
    // The operator's "AT&T" is no echo of "AT*NETOP?".
    modem_.answers["AT*NETOP?\r"] = "AT&T 310410\r\nOK\r\n";
    // The answer starts with "AT", but it is not taken for an echo, so the carrier still resolves
    // to 6.
    EXPECT_EQ(Ask(kModemDetect), ULONG(kModemDetected));
    EXPECT_EQ(task_->carrier, 6);
}

TEST_F(ModemTaskTest, DetectionFailuresAreReportedByTheirBit) {
    struct Case {
        const char* what;
        std::function<void(ScriptedModem&)> modem;
        ULONG result;
        ULONG ticks;  // at least
        const char* model;
    };
    // An unreachable modem reports NoModem after the connect's wait of at least 100 ticks. A
    // silent modem gets eight waits of 500 ticks and still reports Detected, with the texts left
    // at "N/A". A modem that closes after three commands reports TimedOut.
    const Case cases[] = {
        {"no modem", [](ScriptedModem& m) { m.reachable = false; }, kModemNoModem, 100, "N/A"},
        {"a modem that never answers: eight waits, the texts left",
         [](ScriptedModem& m) {
             m.answers.clear();
             m.greeting.clear();
         },
         kModemDetected, 8 * 500, "N/A"},
        {"a modem closing after three commands", [](ScriptedModem& m) { m.closeAfter = 3; },
         kModemTimedOut, 0, "N/A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modem_.Reset(Raven());
        c.modem(modem_);
        // A detection before this one filled the texts; each detection starts from "N/A".
        std::strcpy(task_->model, "old");
        EXPECT_EQ(Ask(kModemDetect), c.result);
        EXPECT_GE(elapsed_, c.ticks);
        EXPECT_STREQ(task_->model, c.model);
        EXPECT_STREQ(task_->esn, "N/A");
        EXPECT_FALSE(modem_.Connected());
    }
}

TEST_F(ModemTaskTest, ActivationSendsTheCarriersCommandsInOrder) {
    Account(dbo::modemApn, "isp.example\r");
    Account(dbo::modemUserId, "sign\r");
    Account(dbo::modemPassword, "secret\r");
    Account(dbo::modemMsl, "417093");
    Account(dbo::modemMdn, "5145550123");
    Account(dbo::modemMsid, "5145550199");
    const std::vector<std::string> gsm = {"AT*NETAPN=isp.example\r", "AT*NETUID=sign\r",
                                          "AT*NETPW=secret\r", "AT&W\r"};
    const std::vector<std::string> cdma = {"AT*PROVISION2=417093,5145550123,5145550199\r"};
    struct Case {
        const char* what;
        uint8_t carrier;
        std::string rssi;
        std::function<void(Answers&)> script;
        ULONG result;
        std::vector<std::string> commands;
        ULONG ticks;  // at least
    };
    const auto none = [](Answers&) {};
    // A signal of -95 dBm still provisions, while -96 stops before any provisioning command. A
    // missing or digitless signal reading counts as weak. Carrier 4 has no provisioning and
    // reports NotSupported. An ERROR answer reports Refused. A missing answer reports TimedOut for
    // a GSM row, but for the CDMA row it reports Refused after at least 12000 ticks. Progress
    // lines before OK still end in Activated.
    const Case cases[] = {
        {"GSM (ATT)", 6, "-72", none, kModemActivated, Concat(kActivationRows, gsm), 0},
        {"CDMA (Verizon)", 1, "-72", none, kModemActivated, Concat(kActivationRows, cdma), 0},
        {"CDMA (Sprint), the weakest signal that goes on", 2, "-95", none, kModemActivated,
         Concat(kActivationRows, cdma), 0},
        {"-96 dBm: weak, before any provisioning command", 6, "-96", none, kModemWeakSignal,
         kActivationRows, 0},
        {"a '-' without digits is no reading", 6, "-", none, kModemWeakSignal, kActivationRows, 0},
        {"no signal answer", 6, "", [](Answers& a) { a.erase("AT*NETRSSI?\r"); }, kModemWeakSignal,
         kActivationRows, 0},
        {"a carrier without provisioning", 4, "-72", none, kModemNotSupported, kActivationRows, 0},
        {"GSM, the password refused", 6, "-72",
         [](Answers& a) { a["AT*NETPW=secret\r"] = "\r\nERROR\r\n"; }, kModemRefused,
         Concat(kActivationRows, {gsm[0], gsm[1], gsm[2]}), 0},
        {"GSM, no answer to the user id", 6, "-72", [](Answers& a) { a.erase("AT*NETUID=sign\r"); },
         kModemTimedOut, Concat(kActivationRows, {gsm[0], gsm[1]}), 0},
        {"CDMA, no answer for 12000 ticks", 1, "-72", [&cdma](Answers& a) { a.erase(cdma[0]); },
         kModemRefused, Concat(kActivationRows, cdma), 12000},
        {"CDMA, progress before OK", 2, "-72",
         [&cdma](Answers& a) { a[cdma[0]] = "\r\nPROVISIONING...\r\n\x1E\r\nOK\r\n"; },
         kModemActivated, Concat(kActivationRows, cdma), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modem_.Reset(Raven("", c.rssi));
        c.script(modem_.answers);
        task_->carrier = c.carrier;
        EXPECT_EQ(Ask(kModemActivate, 30000), c.result);
        // A long activation may be followed by the timer's poll.
        modem_.commands.resize(std::min(modem_.commands.size(), c.commands.size() + 1));
        // A poll from the timer opens with the first row, so the one command allowed past the
        // case's list must be that row. It is dropped before the lists are compared.
        if (modem_.commands.size() > c.commands.size()) {
            EXPECT_EQ(modem_.commands.back(), "73920\r");
            modem_.commands.pop_back();
        }
        EXPECT_EQ(modem_.commands, c.commands);
        EXPECT_GE(elapsed_, c.ticks);
        EXPECT_FALSE(modem_.Connected());
    }
    modem_.reachable = false;
    // Activation on an unreachable modem reports NoModem, the same as detection.
    EXPECT_EQ(Ask(kModemActivate), ULONG(kModemNoModem));
}

TEST_F(ModemTaskTest, APollPublishesTheSignalAndItsBand) {
    struct Case {
        std::string answer;
        int16_t rssi;
        const char* english;
        const char* french;
    };
    // The bands are: -80 and above GOOD, -81 to -86 MODERATE, -87 to -100 WEAK, and -101 and below
    // UNACCEPTABLE. A reading below the int16 range stops at -32767. A reading of -127, or one
    // that cannot be parsed, leaves -127, and the text call then returns 0.
    const Case cases[] = {
        {Ok("-72"), -72, "GOOD", "GRANDE"},
        {Ok("-80"), -80, "GOOD", "GRANDE"},
        {Ok("-81"), -81, "MODERATE", "MOYENNE"},
        {Ok("-86"), -86, "MODERATE", "MOYENNE"},
        {Ok("-87"), -87, "WEAK", "FAIBLE"},
        {Ok("-90"), -90, "WEAK", "FAIBLE"},
        {Ok("-100"), -100, "WEAK", "FAIBLE"},
        {Ok("-101"), -101, "UNACCEPTABLE", "TROP FAIBLE"},
        {Ok("RSSI: -113 dBm"), -113, "UNACCEPTABLE", "TROP FAIBLE"},
        {Ok("-999999"), -32767, "UNACCEPTABLE", "TROP FAIBLE"},
        {Ok("-127"), -127, nullptr, nullptr},
        {Ok("-"), -127, nullptr, nullptr},
        {Ok("no reading"), -127, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        modem_.answers["AT*NETRSSI?\r"] = c.answer;
        aux_.values.clear();
        Poll();
        EXPECT_EQ(task_->Rssi(), c.rssi);
        ASSERT_EQ(aux_.values.size(), 1u);
        // The aux io row takes the reading as its low 16 bits. For example, -72 is written as
        // 0xFFB8.
        EXPECT_EQ(aux_.values[0], uint32_t(uint16_t(c.rssi))) << "the low 16 bits";
        EXPECT_EQ(int16_t(db_.Get(dbo::modemSignalLevel)), c.rssi);
        const char* text = nullptr;
        int english = 0, french = 0;
        InThread([&] { english = CModemTask::GetSignalText(task_.get(), 0, &text); });
        EXPECT_EQ(english, c.english != nullptr ? 1 : 0);
        if (c.english != nullptr) {
            EXPECT_STREQ(text, c.english);
        }
        InThread([&] { french = CModemTask::GetSignalText(task_.get(), 1, &text); });
        if (c.french != nullptr) {
            EXPECT_EQ(french, 1);
            EXPECT_STREQ(text, c.french);
        }
    }
}

TEST_F(ModemTaskTest, AFailedPollLeavesNoReading) {
    struct Case {
        const char* what;
        std::function<void(ScriptedModem&)> modem;
        int result;
    };
    // With closeAfter at 1, the first row is taken and the query's Send then fails. A silent modem
    // also ends in kModemSendFailed.
    const Case cases[] = {
        {"no modem", [](ScriptedModem& m) { m.reachable = false; }, kModemNoConnection},
        {"a modem closing after the password", [](ScriptedModem& m) { m.closeAfter = 1; },
         kModemSendFailed},
        {"a silent modem", [](ScriptedModem& m) { m.answers.clear(); }, kModemSendFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modem_.Reset(Raven());
        EXPECT_EQ(Poll(), kModemOk);
        // The first poll leaves a real reading, so the -127 that follows shows the failure cleared
        // it.
        ASSERT_EQ(task_->Rssi(), -72);
        c.modem(modem_);
        EXPECT_EQ(Poll(), c.result);
        EXPECT_EQ(task_->Rssi(), -127);
        EXPECT_EQ(int16_t(db_.Get(dbo::modemSignalLevel)), -127) << "no stale reading";
        // 0xFF81 is -127 in 16 bits. A failed poll still writes the aux io row.
        EXPECT_EQ(aux_.values.back(), 0xFF81u);
        EXPECT_FALSE(modem_.Connected());
    }
}

TEST_F(ModemTaskTest, PollsRunAMinuteAfterStartThenEvery25Seconds) {
    // Created at tick 1: polls at 6001, 8501, 11001.
    Advance(5998);
    // The task was created at tick 1 and SetUp ended there, so 5998 ticks reach tick 5999 with no
    // poll. Two more ticks reach 6001, where the first poll connects.
    EXPECT_EQ(modem_.connects, 0);
    Advance(2);
    EXPECT_EQ(modem_.connects, 1);
    EXPECT_EQ(task_->Rssi(), -72);
    // After the first poll, 2499 ticks bring no new connect, and the next single tick brings the
    // second poll at 8501.
    Advance(2499);
    EXPECT_EQ(modem_.connects, 1);
    Advance(1);
    EXPECT_EQ(modem_.connects, 2);
    Advance(2500);
    EXPECT_EQ(modem_.connects, 3);
}

// A screen asks for the signal's text while a poll waits for a modem that does not answer: it
// gets its answer at once (no reading while the poll runs), not after the poll's time-outs.
TEST_F(ModemTaskTest, TheSignalTextDoesNotWaitForAPoll) {
    // A first poll stores a reading. Clearing the answers then leaves the next poll waiting for a
    // greeting that never comes.
    EXPECT_EQ(Poll(), kModemOk);
    modem_.answers.clear();
    InThread([this] { tx_event_flags_set(&task_->events, kModemPoll, TX_OR); });
    Advance(100);  // the poll waits for the greeting
    const ULONG before = Now();
    int result = -1;
    InThread([&] {
        const char* text = nullptr;
        result = CModemTask::GetSignalText(task_.get(), 0, &text);
    });
    EXPECT_EQ(result, 0) << "no reading while a poll runs";
    // The clock has not moved, so the text call returned without waiting for the poll.
    EXPECT_EQ(Now(), before);
}

}  // namespace
}  // namespace modem_task_test
