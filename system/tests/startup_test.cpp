// Start-up runs its steps in order, starts the supervised tasks and records the kind of start.
#include "system/startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/monitor/mon.h"
#include "platform/sim/rtc.h"
#include "runtime/post_office.h"
#include "runtime/task_table.h"
#include "system/boot_loader_check.h"
#include "system/tests/board_fixture.h"

namespace startup_test {
namespace {

using testing_support::BoardTest;
using testing_support::Captured;
using testing_support::FakeStore;

constexpr int64_t kFixedNow = 1709618828;  // 2024-03-05 06:07:08 UTC
// Returns the fixed instant in microseconds, so the simulated clock stands still and the launch
// line in the transcript is the same on every run.
int64_t FixedClock() {
    return kFixedNow * sim::Rtc::kUsPerSecond;
}

// The first three lines every boot prints before the boot-loader check; the board line names id 1,
// the id the default configuration gives.
const std::string kHead =
    "Booting PX40317 ver 1.9.4588.53 built Dec  4 2018 at 15:57:36....\n"
    " - Detecting Hardware\t\t\t\t\t[ OK ]\n"
    "\tSFC Product Board II\n";

// The destructor shuts the board down before it removes the clock hook, so anything still running
// during shutdown still reads the fixed clock.
class StartupTest : public BoardTest {
protected:
    StartupTest() { sim::Rtc::SetHostClockUs(&FixedClock); }
    ~StartupTest() override {
        Shutdown();
        sim::Rtc::SetHostClockUs(nullptr);
    }

    // Tests take this copy and replace single hooks on it before Boot; reads and writes of stored
    // values go to store_.
    StartupHooks Wired() {
        StartupHooks hooks;
        store_.Wire(hooks);
        return hooks;
    }

    // Values are keyed by a parameter id and a bool, as the reset-type test shows with
    // {kDmsSWReset, true}.
    FakeStore store_;
};

// A plain first boot passes every step, sets bit 0 of the status flags, counts one start nobody
// asked for and takes power-up kind 1.
TEST_F(StartupTest, FirstBootPrintsTheTranscriptAndRecordsTheStart) {
    Boot(Wired());
    EXPECT_EQ(Captured(), kHead +
                              " - Is Bootloader Current?\t\t\t\t[ OK ]\n"
                              " - Initialize Q3 Platform Specific Items\t\t[ OK ]\n"
                              " - Initialize RD Product Specific Items\t\t[ OK ]\n"
                              "Launching Thread(s) at 5 3 2024 6:7:8 GMT, Please Wait...\n");
    EXPECT_TRUE(system_->Launched());
    EXPECT_EQ(store_.Get(kControllerStatusFlags, false) & 1, 1u);
    // Count 1 and kind 1 match the stored-0 row of the reset-type table below.
    EXPECT_EQ(store_.Get(kWatchdogFailureCount, true), 1u) << "nobody asked for this start";
    EXPECT_EQ(g_PowerUpKind, 1);
    EXPECT_EQ(g_ProductBoardId, 1);
    EXPECT_FALSE(monitor_->GetWatchdog().On()) << "switched off until the watchdog task runs";
}

// A failed mount marks only the platform step [FAIL]; the product step still prints [ OK ] and the
// threads still launch.
TEST_F(StartupTest, UnmountedSystemDriveFailsTheStepAndStartUpGoesOn) {
    StartupHooks hooks = Wired();
    hooks.mountSystemDrive = [] { return false; };
    Boot(std::move(hooks));
    EXPECT_NE(Captured().find(" - Initialize Q3 Platform Specific Items\t\t[FAIL]\n"
                              " - Initialize RD Product Specific Items\t\t[ OK ]\n"),
              std::string::npos)
        << Captured();
    EXPECT_TRUE(system_->Launched());
}

// After Advance(1300) each of the six standard tasks has run at least once and the watchdog task
// has reloaded the slot of every supervised task.
TEST_F(StartupTest, TasksStartAndComeUnderSupervision) {
    Boot(Wired());
    Advance(1300);
    for (CStandardTask* task : {&system_->Display(), &system_->Schedule(), &system_->Peripheral(),
                                &system_->Monitor(), &system_->Database(), &system_->Comm()}) {
        EXPECT_GT(task->runs, 0u) << task->name;
    }
    CWatchdogTask& watchdog = system_->Watchdog();
    // Slot 4 is left out here because it belongs to the database, which the next check expects to
    // stay at 0.
    for (int slot : {0, 1, 2, 3, 5}) {
        EXPECT_EQ(watchdog.reload[slot], CWatchdogTask::kReload) << CWatchdogTask::SlotName(slot);
    }
    EXPECT_EQ(watchdog.reload[4], 0u) << "the database is never supervised";
    EXPECT_TRUE(monitor_->GetWatchdog().On());
    // No watchdog slot ran out during the run, so no failure line was printed.
    EXPECT_EQ(Captured().find("wdt failure"), std::string::npos);
}

// Each hook appends its name, and several also check state at the moment they run, so the expected
// list fixes both the order and what must already be done at each step.
TEST_F(StartupTest, StepsRunInTheirOrder) {
    std::vector<std::string> steps;
    StartupHooks hooks = Wired();
    // The returned hook keeps the name pointer; the arguments are string literals, so the pointer
    // stays valid for the whole test.
    auto record = [&steps](const char* name) { return [&steps, name] { steps.push_back(name); }; };
    hooks.installModuleTable = record("module table");
    // Static, so the transports hook, which captures only steps, can compare against the area the
    // network hook received.
    static uint8_t* area = nullptr;
    hooks.ethernetSetBufferArea = [&steps](uint8_t* start) {
        area = start;
        EXPECT_EQ(start[0], 0);
        // The first and last bytes of the area are zero, so the whole kNetworkAreaSize range was
        // cleared before it was handed over.
        EXPECT_EQ(start[kNetworkAreaSize - 1], 0) << "cleared";
        steps.push_back("network area");
    };
    hooks.setWatchdogStateHook = [&steps](int (*hook)()) {
        EXPECT_EQ(hook, &IsWatchdogEnabled);
        steps.push_back("watchdog state hook");
    };
    hooks.mountSystemDrive = [&steps] {
        steps.push_back("mount");
        return true;
    };
    hooks.openDisplayRegistry = [&steps, this] {
        // When the display registry opens, the watchdog and database tasks are created while the
        // display task is only constructed.
        EXPECT_EQ(system_->Watchdog().state, CTaskBase::kCreated);
        EXPECT_EQ(system_->Database().state, CTaskBase::kCreated);
        EXPECT_EQ(system_->Display().state, CTaskBase::kConstructed);
        steps.push_back("display registry");
    };
    hooks.databaseInit = [&steps, this] {
        EXPECT_EQ(system_->Comm().state, CTaskBase::kCreated) << "every task exists";
        steps.push_back("database init");
        return 1;
    };
    hooks.powerSupplyInit = record("power supplies");
    hooks.displayInit = record("display init");
    hooks.buildDisplayConfiguration = record("display configuration");
    hooks.initNtcipTransports = [&steps](uint8_t** next) {
        ASSERT_NE(next, nullptr);
        // Transport memory starts at or after the end of the network area.
        EXPECT_GE(*next, area + kNetworkAreaSize) << "laid down behind the network area";
        steps.push_back("transports");
    };
    hooks.eventLoggingUpdate = record("event logging");
    hooks.processScriptFile = [&steps] {
        // The script file runs only after the product step's line is printed.
        EXPECT_NE(Captured().find("RD Product Specific Items"), std::string::npos);
        steps.push_back("script file");
    };
    hooks.markStartupComplete = [&steps, this] {
        // Bit 0 of the status flags is already set when start-up is marked complete.
        EXPECT_EQ(store_.Get(kControllerStatusFlags, false) & 1, 1u);
        steps.push_back("startup complete");
    };
    Boot(std::move(hooks));
    const std::vector<std::string> expected = {
        "module table",          "network area",  "watchdog state hook", "mount",
        "display registry",      "database init", "power supplies",      "display init",
        "display configuration", "transports",    "event logging",       "script file",
        "startup complete"};
    EXPECT_EQ(steps, expected);
}

// Built without Wired, only the task factories and the module hook run, which shows what the
// System constructor itself does.
TEST_F(StartupTest, StaticConstructionAndSubscriptionsFollowTheBootModule) {
    std::vector<std::string> built;
    StartupHooks hooks;
    auto factory = [&built](const TaskDefinition& definition) {
        // &definition refers to the global definition the factory was called with, not a local
        // copy, so it is still valid when the task is built later.
        return [&built, &definition](PostOffice& office) {
            built.push_back(definition.name);
            return std::make_unique<CStandardTask>(office, definition);
        };
    };
    hooks.display = factory(kDisplayTaskDefinition);
    hooks.schedule = factory(kScheduleTaskDefinition);
    hooks.peripheral = factory(kPeripheralTaskDefinition);
    hooks.monitor = factory(kMonitorTaskDefinition);
    hooks.database = factory(kDatabaseTaskDefinition);
    hooks.comm = factory(kCommunicationTaskDefinition);
    hooks.constructModules = [&built] { built.push_back("modules"); };
    System system(std::move(hooks));
    // The constructor builds the six tasks in this order and the modules last.
    EXPECT_EQ(built, (std::vector<std::string>{"Display", "Schedule", "Peripheral", "Monitor",
                                               "Database", "Communication", "modules"}));
    system.Main(0, nullptr);
    // Main connects post-office slots 0 to 6 in a different order from construction: the
    // communication task first, the database last.
    const std::vector<CStandardTask*> order = {
        &system.Comm(),    &system.Display(),  &system.Schedule(), &system.Peripheral(),
        &system.Monitor(), &system.Watchdog(), &system.Database()};
    for (int slot = 0; slot < 7; ++slot) {
        EXPECT_EQ(g_PostOffice.Slot(slot), &order[size_t(slot)]->Subscriber()) << slot;
    }
}

// Each row gives a stored reset value, the power-up kind it produces and whether it adds to the
// failure count: only 0 is counted, 2 gives kind 2, 3 gives kind 0, and 1, 4 or 200 give kind 1.
TEST(ResetType, StoredValueGivesThePowerUpKindAndCountsUnrequestedStarts) {
    struct Case {
        uint32_t stored;
        uint8_t kind;
        uint32_t counted;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{1, 1, 0}, Case{2, 2, 0}, Case{3, 0, 0}, Case{4, 1, 0},
                          Case{200, 1, 0}}) {
        FakeStore store;
        StartupHooks hooks;
        store.Wire(hooks);
        System system(std::move(hooks));
        store.values[{kDmsSWReset, true}] = c.stored;
        // Seeding the count with 7 makes an increment visible: the stored-0 row expects 8, every
        // other row 7.
        store.values[{kWatchdogFailureCount, true}] = 7;
        RecordResetType();
        EXPECT_EQ(g_PowerUpKind, c.kind) << "dmsSWReset " << c.stored;
        EXPECT_EQ(store.Get(kWatchdogFailureCount, true), 7 + c.counted) << c.stored;
        // Every row leaves the stored reset value at 0, so a later start does not see it again.
        EXPECT_EQ(store.Get(kDmsSWReset, true), 0u) << c.stored;
    }
}

// Ids 0 to 6 each have their own name, and every id from 7 to 15 gets the unknown name.
TEST(ProductBoard, NamesOfTheSixteenIds) {
    const char* const names[7] = {"SFC Product Board I",
                                  "SFC Product Board II",
                                  "SFC CAN Product Board",
                                  "RB Product Board",
                                  "SFC Product Board II with Datakey",
                                  "RE Product Board with MM Fiber",
                                  "RE Product Board with SM Fiber"};
    for (uint8_t id = 0; id < 16; ++id) {
        EXPECT_STREQ(ProductBoardName(id), id < 7 ? names[id] : "Unknown Product Board") << int(id);
    }
}

// Each of the sixteen ids written to the board register reads back unchanged.
TEST_F(StartupTest, BoardIdIsReadFromTheBoardRegister) {
    monitor::Monitor board(Config());
    ASSERT_TRUE(board.Boot());
    for (uint8_t id = 0; id < 16; ++id) {
        board.Nvram().SetBoardId(id);
        EXPECT_EQ(ReadProductBoardId(), id);
    }
}

// Id 12 is past the named ids, so the detection line prints the unknown name; rfind with position
// 0 only finds text that starts the transcript.
TEST_F(StartupTest, UnknownBoardIsNamedInTheDetectionLine) {
    monitor::MonitorConfig config = Config();
    config.boardId = 12;
    Boot(Wired(), config);
    EXPECT_EQ(Captured().rfind("Booting PX40317 ver 1.9.4588.53 built Dec  4 2018 at 15:57:36....\n"
                               " - Detecting Hardware\t\t\t\t\t[ OK ]\n"
                               "\tUnknown Product Board\n",
                               0),
              0u)
        << Captured();
}

// Nov 28 2006 gives 2528 and Nov 29 2006 gives 2529; the boot tests below treat the first as stale
// and the second as current.
TEST(BootLoader, AgeOfTheMonitorBuildDate) {
    struct Case {
        const char* text;
        bool valid;
        int32_t age;
    };
    // Text after the year is ignored, while a short year, an empty or null text and a non-digit in
    // the day or year all make the date unreadable.
    for (const Case& c : {
             Case{"Jun 30 2006", true, 2375},
             Case{"Dec  4 2018", true, 6915},
             Case{"Nov 28 2006", true, 2528},
             Case{"Nov 29 2006", true, 2529},
             Case{"Xyz 29 2006", true, 2190 - 31 + 29},  // unknown month counts as 0
             Case{"jun 30 2006", true, 2190 - 31 + 30},  // names are case-sensitive
             Case{"Nov 29 2006 trailing", true, 2529},
             Case{"Nov 29 200", false, 0},  // short: no year
             Case{"", false, 0},
             Case{nullptr, false, 0},
             Case{"Nov ?9 2006", false, 0},
             Case{"Nov 29 20x6", false, 0},
         }) {
        // The age is checked only on valid rows; invalid rows compare just the return value.
        int32_t age = -1;
        EXPECT_EQ(BootLoaderAge(c.text, &age), c.valid) << (c.text ? c.text : "null");
        if (c.valid) {
            EXPECT_EQ(age, c.age) << c.text;
        }
    }
}

// The full image inflates to exactly kBootLoaderSize bytes and starts with the 19-byte name text;
// losing 8 bytes, one byte too little room, or one flipped byte in the middle each make it fail.
TEST(BootLoader, ImageInflatesWholeOrNotAtAll) {
    static uint8_t buffer[kBootLoaderBufferSize];
    uint32_t size = 0;
    ASSERT_TRUE(
        InflateBootLoader(kBootLoaderImage, kBootLoaderImageSize, buffer, sizeof buffer, &size));
    EXPECT_EQ(size, kBootLoaderSize);
    EXPECT_EQ(std::memcmp(buffer, "PX40744 boot loader", 19), 0);
    size = 0;
    EXPECT_FALSE(
        InflateBootLoader(kBootLoaderImage, kBootLoaderImageSize - 8, buffer, sizeof buffer, &size))
        << "truncated stream";
    EXPECT_FALSE(InflateBootLoader(kBootLoaderImage, kBootLoaderImageSize, buffer,
                                   kBootLoaderSize - 1, &size))
        << "buffer too small";
    std::vector<uint8_t> corrupt(kBootLoaderImage, kBootLoaderImage + kBootLoaderImageSize);
    corrupt[corrupt.size() / 2] ^= 0x55;
    EXPECT_FALSE(InflateBootLoader(corrupt.data(), corrupt.size(), buffer, sizeof buffer, &size));
    // After the failures, size still reads 0.
    EXPECT_EQ(size, 0u);
}

// A stale date stops start-up right after the standby line: the full boot loader is written to
// flash and a restart with value 1 is requested instead of launching.
TEST_F(StartupTest, StaleBootLoaderIsReplacedAndTheBoardRestarts) {
    monitor::MonitorConfig config = Config();
    config.buildDate = "Nov 28 2006";
    Boot(Wired(), config);
    EXPECT_EQ(Captured(), kHead +
                              " - Is Bootloader Current?\t\t\t\t[FAIL]\n"
                              "Please standby for system restart...\n");
    EXPECT_TRUE(system_->Restarting());
    EXPECT_FALSE(system_->Launched());
    EXPECT_EQ(monitor_->Cause(), monitor::RestartCause::Requested);
    EXPECT_EQ(monitor_->RestartValue(), 1);
    const TFILE* file = mon_tfsstat(kBootLoaderFile);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filsize, kBootLoaderSize);
}

// With only 128 KB of flash the file cannot be added, so no restart is requested and start-up
// continues to the platform step and launches.
TEST_F(StartupTest, StaleBootLoaderThatCannotBeAddedLetsStartUpGoOn) {
    monitor::MonitorConfig config = Config();
    config.buildDate = "Jun 30 2006";
    config.flashSize = 128 * 1024;  // no room for the 256 KB image
    Boot(Wired(), config);
    EXPECT_EQ(Captured().rfind(kHead + " - Is Bootloader Current?\t\t\t\t[FAIL]\n"
                                       "Please standby for system restart...\n"
                                       " - Initialize Q3 Platform Specific Items\t\t",
                               0),
              0u)
        << Captured();
    EXPECT_EQ(mon_tfsstat(kBootLoaderFile), nullptr);
    EXPECT_FALSE(system_->Restarting());
    EXPECT_TRUE(system_->Launched());
    EXPECT_EQ(monitor_->Cause(), monitor::RestartCause::None);
}

TEST_F(StartupTest, CurrentOrUnreadableBootLoaderDateIsLeftAlone) {
    // An unreadable date counts as current, just as a current date does, and neither writes the
    // boot-loader file.
    for (const char* date : {"Nov 29 2006", "Nov 2"}) {
        monitor::MonitorConfig config = Config();
        config.buildDate = date;
        // Captured() is cleared because the fixture boots twice in this loop.
        Captured().clear();
        Boot(Wired(), config);
        EXPECT_NE(Captured().find(" - Is Bootloader Current?\t\t\t\t[ OK ]\n"), std::string::npos)
            << date;
        EXPECT_EQ(mon_tfsstat(kBootLoaderFile), nullptr) << date;
        EXPECT_TRUE(system_->Launched()) << date;
    }
}

// The rows give two triggers: less than 2000000 available with more than 500000 dead, or more than
// 1000 records; each limit is exclusive, and all zeros do not trigger.
TEST(FlashCheck, SpaceFigures) {
    struct Case {
        long available, dead, records;
        bool defragment;
    };
    for (const Case& c :
         {Case{1999999, 500001, 0, true}, Case{1999999, 500000, 0, false},
          Case{2000000, 500001, 0, false}, Case{2000000, 99999999, 0, false},
          Case{2000000, 0, 1001, true}, Case{2000000, 0, 1000, false}, Case{0, 0, 0, false}}) {
        EXPECT_EQ(FlashNeedsDefragment(c.available, c.dead, c.records), c.defragment)
            << c.available << " " << c.dead << " " << c.records;
    }
}

// The callback fills flash before start-up: 1001 files added and unlinked leave one removed record
// past the limit, so the platform step fails and asks for a restart.
TEST_F(StartupTest, TooManyRemovedFilesRestartForDefragmentation) {
    Boot(Wired(), Config(), [](monitor::Monitor& board) {
        const char data[] = "x";
        for (int i = 0; i < 1001; ++i) {
            const std::string name = "F" + std::to_string(i);
            ASSERT_EQ(board.GetTfs().Add(name.c_str(), nullptr, nullptr, data, 1), TFS_OKAY);
            ASSERT_EQ(board.GetTfs().Unlink(name.c_str()), TFS_OKAY);
        }
    });
    EXPECT_EQ(Captured(), kHead +
                              " - Is Bootloader Current?\t\t\t\t[ OK ]\n"
                              " - Initialize Q3 Platform Specific Items\t\t[FAIL]\n"
                              "\t need to restart to defragment the flash drive\n");
    EXPECT_TRUE(system_->Restarting());
    // Bit 0 of the boot flag is set in NVRAM for the next start.
    EXPECT_EQ(monitor_->Nvram().BootFlag() & 1, 1) << "asks the monitor to defragment";
    EXPECT_EQ(monitor_->Cause(), monitor::RestartCause::Requested);
}

// The digits '0', '1' and '5' give their own value; '6', letters and -1 all give 0.
TEST(TraceLevel, ConsoleCharacter) {
    struct Case {
        int character;
        int level;
    };
    for (const Case& c : {Case{'0', 0}, Case{'1', 1}, Case{'5', 5}, Case{'6', 0}, Case{'A', 0},
                          Case{'a', 0}, Case{'x', 0}, Case{-1, 0}}) {
        EXPECT_EQ(TraceLevelFromChar(c.character), c.level) << c.character;
    }
}

// A character waiting on the console at boot is read for the trace level: "1" sets 1, while no
// character, "3" or "A" leave 0.
TEST_F(StartupTest, TypedCharacterSetsTheTraceLevel) {
    struct Case {
        const char* typed;
        unsigned level;
    };
    for (const Case& c : {Case{"", 0}, Case{"1", 1}, Case{"3", 0}, Case{"A", 0}}) {
        // The level is reset before each boot so one row's result cannot carry into the next.
        DebugSetTraceLevel(0);
        Boot(Wired(), Config(),
             [&c](monitor::Monitor& board) { board.GetConsole().Push(c.typed); });
        EXPECT_EQ(DebugGetTraceLevel(), c.level) << "typed '" << c.typed << "'";
    }
}

TEST_F(StartupTest, TimeFormatterWritesOnlyWhereThereIsRoom) {
    // Static, so the capture-free dateTime hook can read it.
    static bool clockPresent = false;
    StartupHooks hooks = Wired();
    // Returns false while no clock is present, which the last row uses to get an empty text.
    hooks.dateTime = [](uint32_t seconds, std::tm* out) {
        if (!clockPresent) {
            return false;
        }
        const time_t t = time_t(seconds);
        gmtime_r(&t, out);
        return true;
    };
    System system(std::move(hooks));
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    // A size of 0 returns the buffer without writing, and a null buffer returns null.
    EXPECT_EQ(TfsTimeText(1709618828, buffer, 0), buffer);
    EXPECT_EQ(buffer[0], '#') << "a 0-sized buffer is not written";
    EXPECT_EQ(TfsTimeText(1709618828, nullptr, 20), nullptr);
    struct Case {
        bool clock;
        unsigned long seconds;
        int size;
        const char* text;
    };
    // Seventeen characters plus the terminator need 18 bytes: with 17 the result is empty, as it
    // is for seconds 0xFFFFFFFF or with no clock.
    for (const Case& c :
         {Case{true, 1709618828, 18, "03/05/2024 06:07\n"}, Case{true, 1709618828, 17, ""},
          Case{true, 0xFFFFFFFFul, 32, ""}, Case{false, 1709618828, 32, ""}}) {
        clockPresent = c.clock;
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_STREQ(TfsTimeText(c.seconds, buffer, c.size), c.text)
            << c.seconds << " size " << c.size << " clock " << c.clock;
    }
}

// The lock is taken only in thread context, and a thread holding it does not stop interrupts from
// being served.
TEST_F(StartupTest, MonitorLockIsTakenOnlyInThreadContext) {
    Boot(Wired());
    // Starting at 99 proves that tx_mutex_info_get actually wrote the count.
    ULONG isrCount = 99;
    TX_THREAD* isrOwner = nullptr;
    // kernel::Post runs the lambda outside any thread; the mutex shows no owner and a count of 0
    // while it runs, so MonitorLock took nothing there.
    kernel::Post([&] {
        MonitorLock();
        tx_mutex_info_get(&g_MonitorMutex, nullptr, &isrCount, &isrOwner, nullptr, nullptr,
                          nullptr);
        MonitorUnlock();
    });
    Advance(0);
    EXPECT_EQ(isrCount, 0u);
    EXPECT_EQ(isrOwner, nullptr);

    // A thread that holds the monitor lock does not keep the dispatcher from reading the
    // interrupt controller through the monitor.
    struct Probe : Interrupt {
        int calls = 0;
        void Handler() override { ++calls; }
    } probe;
    // The same line, 0x100, is registered, enabled and later pulsed.
    Interrupt::Register(0x100, &probe);
    uic_->DcrWrite(sim::Uic::kEnable, 0x100);
    // Static storage keeps the thread control block and its stack in place while the kernel uses
    // them; the entry lambda captures nothing, so it converts to the entry function type.
    static TX_THREAD holder;
    static uint8_t stack[4096];
    ASSERT_EQ(tx_thread_create(
                  &holder, "holder",
                  [](ULONG_PTR) {
                      MonitorLock();
                      tx_thread_sleep(100);
                      MonitorUnlock();
                  },
                  0, stack, sizeof stack, 5, 5, 0, TX_AUTO_START),
              TX_SUCCESS);
    // One step lets the holder run and take the lock, then sleep on it.
    Advance(1);
    ULONG count = 0;
    tx_mutex_info_get(&g_MonitorMutex, nullptr, &count, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 1u) << "held by the thread";
    // The interrupt fires while the holder still owns the lock, yet the handler runs once and the
    // line is acknowledged.
    uic_->Pulse(0x100);
    Advance(1);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(uic_->Status() & 0x100, 0u) << "acknowledged";
    // 200 steps outlast the holder's 100-tick sleep, so it releases the lock before Shutdown.
    Advance(200);
    Shutdown();
}

}  // namespace
}  // namespace startup_test
