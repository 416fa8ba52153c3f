/*
 * Boots the system: the System constructor builds the seven tasks, the post office, job queue and
 * general-purpose buffer, and registers itself so that the kernel's start-up entry
 * tx_application_define reaches ApplicationDefine. That function carves pools and buffers from the
 * first free memory in a fixed order, connects the boot monitor, checks the boot loader and flash,
 * creates the tasks and runs the optional StartupHooks in sequence. It stops early with
 * restarting_ set when a restart is pending. Main then starts every task; each hook is checked
 * before it is called, so any left empty is skipped.
 */
#include "system/startup.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/monitor/mon.h"
#include "platform/sim/hw.h"
#include "runtime/debug_print.h"
#include "runtime/gp_buffer.h"
#include "runtime/job_queue.h"
#include "runtime/post_office.h"
#include "runtime/task_table.h"
#include "runtime/timer_scheduler.h"
#include "system/boot_loader_check.h"

TX_BYTE_POOL g_ThreadStackPool;
TX_BYTE_POOL g_DynamicDatabasePool;
TX_EVENT_FLAGS_GROUP g_DatabaseEvents;
// Bits 9 to 12 of the board ID register, read once in ApplicationDefine.
uint8_t g_ProductBoardId = 0;
// Set by RecordResetType from dmsSWReset to 0, 1 or 2.
uint8_t g_PowerUpKind = 0;
TX_MUTEX g_MonitorMutex;
int g_Argc = 0;
char** g_Argv = nullptr;

namespace {

System* g_system = nullptr;
// MonitorLock and MonitorUnlock touch g_MonitorMutex only once it was created; cleared at every
// construction and destruction of System.
bool g_monitorMutexReady = false;

constexpr uint32_t kBoardIdRegister = 0xF0200004;
constexpr uint32_t kMonitorEntryAddress = 0xFFFFFFF4;
// How many times start-up polls for a key that picks the trace level.
constexpr int kTracePolls = 100;
// Flash space check.
constexpr long kEnoughAvailable = 2000000;
constexpr long kTooMuchDead = 500000;
constexpr long kTooManyDeadRecords = 1000;

constexpr const char* kBoardNames[7] = {
    "SFC Product Board I",
    "SFC Product Board II",
    "SFC CAN Product Board",
    "RB Product Board",
    "SFC Product Board II with Datakey",
    "RE Product Board with MM Fiber",
    "RE Product Board with SM Fiber",
};

// Start-up result of InitializePlatformItems when a restart ended it.
constexpr int kPlatformRestarting = 2;

// A factory's task is used when the factory is set and returns one; otherwise a plain
// CStandardTask with the given definition stands in, so the result is never null.
std::unique_ptr<CStandardTask> MakeTask(const StartupHooks::TaskFactory& factory,
                                        const TaskDefinition& definition) {
    if (factory) {
        if (std::unique_ptr<CStandardTask> task = factory(g_PostOffice)) {
            return task;
        }
    }
    return std::make_unique<CStandardTask>(g_PostOffice, definition);
}

// Runs a constructor again in place: the boot module's globals are built afresh at every boot,
// as on the board after a reset.
template <typename T>
void Rebuild(T& object) {
    // Needs a default constructor; the object keeps its address, so references to it stay valid.
    std::destroy_at(&object);
    std::construct_at(&object);
}

}  // namespace

System::System(StartupHooks hooks) : hooks_(std::move(hooks)) {
    g_system = this;
    g_monitorMutexReady = false;
    // Rebuilt before any task is made, since every task is built on g_PostOffice.
    Rebuild(g_PostOffice);
    display_ = MakeTask(hooks_.display, kDisplayTaskDefinition);
    schedule_ = MakeTask(hooks_.schedule, kScheduleTaskDefinition);
    peripheral_ = MakeTask(hooks_.peripheral, kPeripheralTaskDefinition);
    monitor_ = MakeTask(hooks_.monitor, kMonitorTaskDefinition);
    // The watchdog has no factory hook and is always a CWatchdogTask.
    watchdog_ = std::make_unique<CWatchdogTask>(g_PostOffice);
    database_ = MakeTask(hooks_.database, kDatabaseTaskDefinition);
    comm_ = MakeTask(hooks_.comm, kCommunicationTaskDefinition);
    Rebuild(g_JobQueue);
    Rebuild(g_GpBuffer);
    g_ResetOptions = 0x04;
    SetWatchdogResetHooks(hooks_.resetHooks);
    // Module construction runs last, after tasks, queues and reset hooks exist.
    if (hooks_.constructModules) {
        hooks_.constructModules();
    }
}

System::~System() {
    // Tasks go in the reverse order of their construction.
    comm_.reset();
    database_.reset();
    watchdog_.reset();
    monitor_.reset();
    peripheral_.reset();
    schedule_.reset();
    display_.reset();
    SetWatchdogResetHooks({});
    // Only the registered System clears g_system, so destroying another one leaves the current one
    // reachable.
    if (g_system == this) {
        g_system = nullptr;
    }
    g_monitorMutexReady = false;
}

System* System::Current() {
    return g_system;
}

void System::Main(int argc, char** argv) {
    g_Argc = argc;
    g_Argv = argv;
    // Starts the tasks in this order, which differs from the order of creation in
    // ApplicationDefine; none is null, as the constructor built all seven.
    for (CStandardTask* task :
         {comm_.get(), display_.get(), schedule_.get(), peripheral_.get(), monitor_.get(),
          static_cast<CStandardTask*>(watchdog_.get()), database_.get()}) {
        task->Start();
    }
}

void System::ApplicationDefine(void* firstFree) {
    // next walks through free memory: thread stacks, then the database pool, then what
    // InitializePlatformItems and the transport and product steps take from it.
    auto* next = static_cast<uint8_t*>(firstFree);
    DebugPrint("Booting %s ver %s.%s.%s.%s%s built %s at %s....\n", "PX40317", "1", "9", "4588",
               "53", "", "Dec  4 2018", "15:57:36");
    if (tx_byte_pool_create(&g_ThreadStackPool, "thread stacks", next, kThreadStackPoolSize) !=
        TX_SUCCESS) {
        DebugPrint(" - tx_byte_pool_create: thread_stacks\t\t\t[FAIL]\n");
    }
    next += kThreadStackPoolSize;
    if (tx_byte_pool_create(&g_DynamicDatabasePool, "dynamic database", next,
                            kDynamicDatabasePoolSize) != TX_SUCCESS) {
        DebugPrint(" - tx_byte_pool_create: dynamic_database\t\t[FAIL]\n");
    }
    next += kDynamicDatabasePoolSize;
    if (tx_event_flags_create(&g_DatabaseEvents, "database") != TX_SUCCESS) {
        DebugPrint(" - tx_event_flags_create: database\t\t\t[FAIL]\n");
    }
    g_TimerScheduler = timer_scheduler_tx_rtos::Instance();
    g_ProductBoardId = ReadProductBoardId();
    DebugPrint(" - Detecting Hardware\t\t\t\t\t%s\n\t%s\n", "[ OK ]", ProductBoardName());
    if (hooks_.installModuleTable) {
        hooks_.installModuleTable();
    }
    // Only kPlatformRestarting stops start-up; a 1 from a failed drive mount goes on.
    if (InitializePlatformItems(&next) == kPlatformRestarting) {
        restarting_ = true;
        return;
    }
    g_JobQueue.Start();

    // The watchdog and database tasks are created before the display registry is opened and before
    // the other five tasks.
    watchdog_->Create(&g_ThreadStackPool);
    database_->Create(&g_ThreadStackPool);
    if (hooks_.openDisplayRegistry) {
        hooks_.openDisplayRegistry();
    }
    for (CStandardTask* task :
         {display_.get(), schedule_.get(), peripheral_.get(), monitor_.get(), comm_.get()}) {
        task->Create(&g_ThreadStackPool);
    }

    if (hooks_.databaseInit && hooks_.databaseInit() < 0) {
        // The board is restarting (to reclaim flash): nothing may run on a missing journal.
        restarting_ = true;
        return;
    }
    if (hooks_.powerSupplyInit) {
        hooks_.powerSupplyInit();
    }
    if (hooks_.displayInit) {
        hooks_.displayInit();
    }
    if (hooks_.buildDisplayConfiguration) {
        hooks_.buildDisplayConfiguration();
    }
    if (hooks_.initNtcipTransports) {
        hooks_.initNtcipTransports(&next);
    }
    if (hooks_.eventLoggingUpdate) {
        hooks_.eventLoggingUpdate();
    }
    InitializeProductItems(&next);
    if (hooks_.processScriptFile) {
        hooks_.processScriptFile();
    }
    RecordResetType();
    // Sets bit 0x1 of controllerStatusFlags while keeping the other bits; needs both accessors.
    if (hooks_.getInt && hooks_.setInt) {
        const uint32_t flags = hooks_.getInt(dbo::controllerStatusFlags);
        hooks_.setInt(dbo::controllerStatusFlags, flags | 0x1);
    }
    if (hooks_.markStartupComplete) {
        hooks_.markStartupComplete();
    }
    std::tm now{};
    // On failure the cleared tm prints as day 0, month 1, year 1900 and time 0:0:0 after the
    // offsets.
    if (mon_get_time(&now) != 0) {
        now = std::tm{};
    }
    DebugPrint("Launching Thread(s) at %d %d %d %d:%d:%d GMT, Please Wait...\n", now.tm_mday,
               now.tm_mon + 1, now.tm_year + 1900, now.tm_hour, now.tm_min, now.tm_sec);
    launched_ = true;
}

int System::InitializePlatformItems(uint8_t** next) {
    const uint32_t entry = hw::Read32(kMonitorEntryAddress);
    // This first connection has no lock functions because g_MonitorMutex does not exist yet; it is
    // connected again with MonitorLock and MonitorUnlock once the mutex is made.
    monConnect(entry, nullptr, nullptr);
    if (hooks_.commandTable != nullptr) {
        mon_addcommand(hooks_.commandTable, nullptr);
    }
    mon_wdt_control(0);
    mon_tfsctrl(TFS_TIMEFUNCS, reinterpret_cast<long>(&TfsTimeStamp),
                reinterpret_cast<long>(&TfsTimeText));

    int level = 0;
    // Takes the first key seen within kTracePolls polls; with none the level stays 0.
    for (int poll = 0; poll < kTracePolls; ++poll) {
        if (mon_gotachar() != 0) {
            level = TraceLevelFromChar(mon_getchar());
            break;
        }
    }
    // A hook gets any level from 0 to 5; without one only 0 or 1 is applied and higher levels
    // leave the trace level as it was.
    if (hooks_.setTraceLevel) {
        hooks_.setTraceLevel(level);
    } else if (level == 0 || level == 1) {
        DebugSetTraceLevel(unsigned(level));
    }

    if (tx_mutex_create(&g_MonitorMutex, "MicromonitorMutex", TX_INHERIT) != TX_SUCCESS) {
        DebugPrint(" - tx_mutex_create: micromonitor\t\t\t[FAIL]\n");
    } else {
        g_monitorMutexReady = true;
    }
    monConnect(entry, &MonitorLock, &MonitorUnlock);

    // A nonzero boot loader check ends start-up as a restart before any buffer is carved.
    if (CheckBootloaderCurrent() != 0) {
        return kPlatformRestarting;
    }
    DebugPrint(" - Initialize Q3 Platform Specific Items\t\t");
    g_GpBuffer.Create(next, kGpBufferSize);
    // The network memory area (Ethernet descriptors and buffers, the DHCP work area, the packet
    // pool). The board has it at a fixed address; here it is carved at next, so that what is laid
    // down later cannot overlap it.
    std::memset(*next, 0, kNetworkAreaSize);
    if (hooks_.ethernetSetBufferArea) {
        hooks_.ethernetSetBufferArea(*next);
    }
    *next += kNetworkAreaSize;
    if (hooks_.setWatchdogStateHook) {
        hooks_.setWatchdogStateHook(&IsWatchdogEnabled);
    }

    // The three flash figures feed FlashNeedsDefragment; a defragment request resets the board and
    // returns kPlatformRestarting.
    const long available = mon_tfsctrl(TFS_AVAILABLE, 0, 0);
    const long dead = mon_tfsctrl(TFS_DEADSPACE, 0, 0);
    const long deadRecords = mon_tfsctrl(TFS_DEVSTATE, reinterpret_cast<long>("//SF/"), 0);
    if (FlashNeedsDefragment(available, dead, deadRecords)) {
        DebugPrint("[FAIL]\n");
        DebugPrint("\t need to restart to defragment the flash drive\n");
        DefragReset();
        return kPlatformRestarting;
    }
    // Returns 0 only when a mount hook exists and succeeds, otherwise 1.
    if (hooks_.mountSystemDrive && hooks_.mountSystemDrive()) {
        DebugPrint("[ OK ]\n");
        return 0;
    }
    DebugPrint("[FAIL]\n");
    return 1;
}

// Little free space with much dead space, or too many dead records: 1,500,000 available with
// 600,000 dead gives true; 2,500,000 available with 600,000 dead and 10 records gives false; 1,001
// dead records give true whatever the space.
bool FlashNeedsDefragment(long available, long dead, long deadRecords) {
    return (available < kEnoughAvailable && dead > kTooMuchDead) ||
           deadRecords > kTooManyDeadRecords;
}

// Takes four bits from bit 9: a register value of 0x0600 gives 3; results run from 0 to 15.
uint8_t ReadProductBoardId() {
    return uint8_t((hw::Read16(kBoardIdRegister) >> 9) & 0xF);
}

const char* ProductBoardName(uint8_t id) {
    // Only ids 0 to 6 have names; 7 to 15 get the unknown name.
    return id < 7 ? kBoardNames[id] : "Unknown Product Board";
}

const char* ProductBoardName() {
    return ProductBoardName(g_ProductBoardId);
}

void RecordResetType() {
    System* system = System::Current();
    // Without a System or either integer accessor, the kind is 1 and nothing is written.
    if (system == nullptr || !system->Hooks().getInt || !system->Hooks().setInt) {
        g_PowerUpKind = 1;
        return;
    }
    const StartupHooks& hooks = system->Hooks();
    // dmsSWReset 3 gives kind 0, 2 gives 2, 0 counts one more watchdog failure and gives 1, and
    // any other value gives 1.
    switch (hooks.getInt(dbo::dmsSWReset)) {
        case 3:
            g_PowerUpKind = 0;
            break;
        case 2:
            g_PowerUpKind = 2;
            break;
        case 0:
            hooks.setInt(dbo::watchdogFailureCount, hooks.getInt(dbo::watchdogFailureCount) + 1);
            g_PowerUpKind = 1;
            break;
        default:
            g_PowerUpKind = 1;
            break;
    }
    // Cleared after reading, so a later boot that still finds 0 counts a watchdog failure unless
    // something wrote the value in between.
    hooks.setInt(dbo::dmsSWReset, 0);
}

int InitializeProductItems(uint8_t**) {
    DebugPrint(" - Initialize RD Product Specific Items\t\t");
    DebugPrint("[ OK ]\n");
    return 0;
}

// Reads one hex digit; values above 5 and non-digits give 0: '3' gives 3, 'a' is 10 and gives 0,
// 'x' gives 0.
int TraceLevelFromChar(int character) {
    int value = -1;
    if (character >= '0' && character <= '9') {
        value = character - '0';
    } else if (character >= 'a' && character <= 'f') {
        value = character - 'a' + 10;
    } else if (character >= 'A' && character <= 'F') {
        value = character - 'A' + 10;
    }
    return value < 0 || value > 5 ? 0 : value;
}

unsigned long TfsTimeStamp() {
    // Holds the last time the hook gave, so a failed read repeats the previous value and 0 is
    // returned until the first success.
    static uint32_t seconds = 0;
    System* system = System::Current();
    if (system != nullptr && system->Hooks().localTime != nullptr) {
        uint32_t now = 0;
        if (system->Hooks().localTime(&now)) {
            seconds = now;
        }
    }
    return seconds;
}

char* TfsTimeText(unsigned long seconds, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return buffer;  // no room, not even for the empty string
    }
    buffer[0] = '\0';
    // 18 bytes fit "MM/DD/YYYY HH:MM\n", 17 characters plus the terminator; a smaller buffer, an
    // all-ones time or a failed conversion leaves the empty string.
    if (size < 18 || seconds == 0xFFFFFFFFul) {
        return buffer;
    }
    System* system = System::Current();
    std::tm t{};
    if (system != nullptr && system->Hooks().dateTime != nullptr &&
        system->Hooks().dateTime(uint32_t(seconds), &t)) {
        std::snprintf(buffer, size_t(size), "%02d/%02d/%04d %02d:%02d\n", t.tm_mon + 1, t.tm_mday,
                      t.tm_year + 1900, t.tm_hour, t.tm_min);
    }
    return buffer;
}

void MonitorLock() {
    // Start-up, timer and interrupt context never wait: the dispatcher reads the interrupt
    // controller through the monitor with interrupts masked.
    if (g_monitorMutexReady && tx_thread_identify() != nullptr) {
        tx_mutex_get(&g_MonitorMutex, TX_WAIT_FOREVER);
    }
}

void MonitorUnlock() {
    // Uses the same condition as MonitorLock, so each put matches a get taken under it.
    if (g_monitorMutexReady && tx_thread_identify() != nullptr) {
        tx_mutex_put(&g_MonitorMutex);
    }
}

// These product temperature hooks all return 0.
int product_temp_threshold_a() {
    return 0;
}
int product_temp_threshold_b() {
    return 0;
}
int product_temp_threshold_a_alt() {
    return 0;
}
int product_temp_threshold_b_alt() {
    return 0;
}
int product_climate_override() {
    return 0;
}
int product_temperature_hook() {
    return 0;
}
int product_default_temperature() {
    return 0;
}
int product_critical_temp_min() {
    return 0;
}
int product_critical_temp_max() {
    return 0;
}

VOID tx_application_define(VOID* first_unused_memory) {
    // Does nothing while no System is registered.
    if (System* system = System::Current()) {
        system->ApplicationDefine(first_unused_memory);
    }
}
