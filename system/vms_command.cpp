/*
 * Runs the "vms" monitor command, registered under both lower- and upper-case names. Each call
 * first copies a VmsSystem into g_vmsSystem. The copy is either the defaults built from the
 * running System or one set by VmsSetSystem. The call then dispatches on the first word: trace
 * level, status report, or "-d" debug operations, which are dispatched further on words 2 and 3.
 * Every helper reaches tasks, pools, peripherals and network figures only through g_vmsSystem and
 * checks each member for null first, so a partly filled VmsSystem prints zeros or does nothing.
 * Handlers return 0 when handled, including when they only print usage, and kRefused for a
 * rejected operation or argument.
 */
#include "system/vms_command.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "comm/drivers/emac_driver.h"
#include "comm/ethernet/ethernet_network.h"
#include "comm/services/telnet_client.h"
#include "comm/services/telnet_server.h"
#include "runtime/debug_print.h"
#include "runtime/interrupts.h"
#include "runtime/letter_id.h"
#include "runtime/os_wrappers.h"
#include "runtime/post_office.h"
#include "runtime/task_base.h"
#include "runtime/text_util.h"
#include "system/monitor_task.h"
#include "system/startup.h"
#include "system/watchdog_task.h"

// The nullptr entry ends the help lines, so they can be walked without a count.
const char* const g_VmsHelp[] = {
    "VMS Functions.",
    "-[s:d:t] operation [args]...",
    "-s status",
    "-d debug",
    "-t trace",
    "Operations:",
    " set {friendly MIB Name}, get {friendly MIB Name }, save, restore",
    nullptr};

// The all-null row ends the table. Both spellings share one handler and one help text.
const monCommand g_MonitorCommandTable[] = {
    {"vms", &vms_command, g_VmsHelp, 0},
    {"VMS", &vms_command, g_VmsHelp, 0},
    {nullptr, nullptr, nullptr, 0},
};

namespace {

// Returned for an unknown first word, an empty or rejected trace level, an unknown modem command,
// or a failed peripheral operation.
constexpr int kRefused = -2;
constexpr const char* kDebugWord = "vms -d";

// Each row names a thread for "vms -d thread" and gives the letter ids to post for it.
struct ThreadRow {
    const char* name;
    uint32_t stackReportId;
    uint32_t suspendId;
    uint32_t resumeId;
};
constexpr ThreadRow kThreads[] = {
    {"watchdog", 75, 73, 74}, {"display", 47, 45, 46},    {"schedule", 56, 54, 55},
    {"monitor", 40, 38, 39},  {"peripheral", 63, 61, 62}, {"comm", 100, 98, 99},
    {"database", 71, 69, 70},
};
// Used only to list the usage lines when the ethernet operation is unknown.
constexpr const char* kEthernetOperations[] = {"tcp",   "udp",  "icmp", "pool",
                                               "reset", "dhcp", "arp"};

// The parts of this call (taken at each call: the defaults follow the running System).
VmsSystem g_vmsSystem;
// Holds the copy set by VmsSetSystem; g_useDefaults decides whether it or the defaults is used.
VmsSystem g_configured;
// The telnet client of the modem dialogue, built on the command's first use.
std::unique_ptr<CTelnetClient> g_modemClient;
bool g_useDefaults = true;

// Task pointers are filled only while a System is current; otherwise they stay as VmsSystem builds
// them. The interrupt counts are lambdas, so each status report reads the counters at that moment.
// The office and peripherals are not set here, so Office() falls back to g_PostOffice.
VmsSystem DefaultSystem() {
    VmsSystem s;
    if (System* system = System::Current()) {
        s.display = &system->Display();
        s.peripheral = &system->Peripheral();
        s.schedule = &system->Schedule();
        s.comm = &system->Comm();
        s.monitor = &system->Monitor();
    }
    s.interruptCount = [] { return static_cast<uint32_t>(g_InterruptCount); };
    s.etherInterruptCount = [] { return static_cast<uint32_t>(g_EthernetInterruptCount); };
    s.threadStacks = &g_ThreadStackPool;
    s.dynamicDatabase = &g_DynamicDatabasePool;
    s.emacConfigure = &EmacConfigure;
    s.arpStats = &EthernetArpStats;
    s.arpEntries = &EthernetArpEntries;
    s.ipFigures = &EthernetIpFigures;
    s.poolFigures = &NetworkPoolFigures;
    // Each call forwards to the watchdog's nested enable or disable. It does nothing when no
    // watchdog task exists, so callers must pair off with on.
    s.watchdogTimer = [](bool on) {
        if (CWatchdogTask* watchdog = WatchdogTask()) {
            if (on) {
                watchdog->EnableWatchdogTimer();
            } else {
                watchdog->DisableWatchdogTimer();
            }
        }
    };
    s.defragReset = &DefragReset;
    return s;
}

// The configured post office if one was set, otherwise the global one.
PostOffice& Office() {
    return g_vmsSystem.office != nullptr ? *g_vmsSystem.office : g_PostOffice;
}

// Word i of the command, or "" when the line has fewer words: a missing word is just another word.
const char* Word(int argc, char* argv[], int i) {
    // A null entry inside argc also reads as "". Callers therefore test *word == '\0' to detect a
    // missing argument.
    return i < argc && argv[i] != nullptr ? argv[i] : "";
}

bool Is(const char* word, const char* expected) {
    return std::strcmp(word, expected) == 0;
}

// Callers check the word for "" themselves before trusting the parsed value.
uint32_t Hex(const char* word) {
    return HexStringToUint(word);
}

// An absent task counts as 0 runs.
uint32_t Runs(const CTaskBase* task) {
    return task != nullptr ? task->runs : 0;
}

// Letters a full mailbox could not take: the sum, then each mailbox that lost some, by the name
// of its task's thread.
void PrintDroppedLetters() {
    // The first pass sums the drops over all slots so the total prints first. The second pass
    // names each mailbox that lost letters, using "?" when its thread or thread name is missing.
    uint32_t total = 0;
    for (int i = 0; i < PostOffice::kSlots; ++i) {
        if (subscriber* s = Office().Slot(i)) {
            total += s->Mailbox().Dropped();
        }
    }
    DebugPrint("-Letters dropped:%d", static_cast<int>(total));
    for (int i = 0; i < PostOffice::kSlots; ++i) {
        subscriber* s = Office().Slot(i);
        if (s == nullptr || s->Mailbox().Dropped() == 0) {
            continue;
        }
        const TX_THREAD* thread = s->Thread();
        const char* name =
            thread != nullptr && thread->tx_thread_name != nullptr ? thread->tx_thread_name : "?";
        DebugPrint(" %s:%d", name, static_cast<int>(s->Mailbox().Dropped()));
    }
    DebugPrint("\n");
}

// Without a monitor in the system it falls back to CMonitorTask::Instance. With neither, the
// zeroed tm prints an uptime of all zeros. Uptime fields are printed as GetUptime fills them, with
// no year offset added.
void PrintStatus() {
    const CTaskBase* monitor = g_vmsSystem.monitor;
    if (monitor == nullptr) {
        monitor = CMonitorTask::Instance();
    }
    std::tm uptime{};
    if (monitor != nullptr) {
        monitor->GetUptime(&uptime);
    }
    DebugPrint("-Uptime(y/d/h/m/s) = %d/%d/%02d/%02d/%02d\n", uptime.tm_year, uptime.tm_yday,
               uptime.tm_hour, uptime.tm_min, uptime.tm_sec);
    DebugPrint(
        "-Display:%d, Peripheral:%d, Schedule:%d, Comm:%d\n",
        static_cast<int>(Runs(g_vmsSystem.display)), static_cast<int>(Runs(g_vmsSystem.peripheral)),
        static_cast<int>(Runs(g_vmsSystem.schedule)), static_cast<int>(Runs(g_vmsSystem.comm)));
    DebugPrint("\t Display Timer Reschedule Events:%d\n",
               g_vmsSystem.display != nullptr ? g_vmsSystem.display->rescheduleCount : 0);
    PrintDroppedLetters();
    DebugPrint(
        "-Interrupts RX:%d, Ether:%d\n",
        static_cast<int>(g_vmsSystem.interruptCount ? g_vmsSystem.interruptCount() : 0),
        static_cast<int>(g_vmsSystem.etherInterruptCount ? g_vmsSystem.etherInterruptCount() : 0));
    // Usage is size minus available. For example, a 0x8000-byte pool with 0x2000 available prints
    // "usage:0x6000 of 0x8000". A pool line is skipped when its pointer is null or the info call
    // fails.
    ULONG size = 0;
    ULONG available = 0;
    ULONG fragments = 0;
    if (g_vmsSystem.threadStacks != nullptr &&
        os_byte_pool_info(g_vmsSystem.threadStacks, nullptr, &size, &available, &fragments) ==
            OS_SUCCESS) {
        DebugPrint("-byte_pool_0 usage:0x%X of 0x%X\n", static_cast<unsigned>(size - available),
                   static_cast<unsigned>(size));
    }
    if (g_vmsSystem.dynamicDatabase != nullptr &&
        os_byte_pool_info(g_vmsSystem.dynamicDatabase, nullptr, &size, &available, &fragments) ==
            OS_SUCCESS) {
        DebugPrint("-dyn db usage:0x%X of 0x%X\n", static_cast<unsigned>(size - available),
                   static_cast<unsigned>(size));
    }
    // The first CanCounts call fills the Q2 line and the second the LTP line. Without peripherals
    // both print as constructed.
    VmsCanCounts sign;
    VmsCanCounts panel;
    if (g_vmsSystem.peripherals != nullptr) {
        g_vmsSystem.peripherals->CanCounts(true, &sign);
        g_vmsSystem.peripherals->CanCounts(false, &panel);
    }
    DebugPrint("-Q2 CAN\tRX:%d\tTX:%d\tErr:%d\n", static_cast<int>(sign.rx),
               static_cast<int>(sign.tx), static_cast<int>(sign.err));
    DebugPrint("-LTP CAN\tRX:%d\tTX:%d\tErr:%d\n", static_cast<int>(panel.rx),
               static_cast<int>(panel.tx), static_cast<int>(panel.err));
}

int Trace(const char* word) {
    if (*word == '\0') {
        return kRefused;
    }
    // The decimal value keeps only its low 8 bits, so "300" becomes 44. A word with no digits
    // gives 0.
    const auto level = static_cast<uint32_t>(std::strtoul(word, nullptr, 10) & 0xFF);
    if (!CMonitorTask::SetTraceLevel(level)) {
        return kRefused;
    }
    // The level is read back after it is set, so the printed value is the one the monitor task
    // holds.
    DebugPrint("new level:%d\n", static_cast<int>(CMonitorTask::TraceLevel()));
    return 0;
}

void PrintDebugUsage() {
    DebugPrint("%s\n", "commands");
    DebugPrint("%s spi\n", kDebugWord);
    DebugPrint("%s module X\t\t(X=face number)\n", kDebugWord);
    DebugPrint("%s modem X\t\t(X=id)\n", kDebugWord);
    DebugPrint("%s thread\n", kDebugWord);
    DebugPrint("%s %s\n", kDebugWord, "peripheral");
    DebugPrint("%s defrag\n", kDebugWord);
    DebugPrint("%s %s\n", kDebugWord, "ethernet");
}

// A missing id, no peripherals or an unknown id prints the modem usage and returns 0. An id of
// another class returns 0 silently. Any command starting with "AT", such as "ATZ", is sent.
// Exactly "+++" asks for command mode. Anything else is refused.
int Modem(const char* idWord, const char* command) {
    VmsPeripherals* peripherals = g_vmsSystem.peripherals;
    const uint32_t id = Hex(idWord);
    if (*idWord == '\0' || peripherals == nullptr || !peripherals->Exists(id)) {
        DebugPrint("%s modem X AT    (X=id)\n", kDebugWord);
        DebugPrint("%s modem X +++   (X=id)\n", kDebugWord);
        return 0;
    }
    if (peripherals->ClassOf(id) != VmsPeripherals::kModemClass) {
        return 0;
    }
    if (std::strncmp(command, "AT", 2) == 0) {
        DebugPrint("send %s to %s\n", command, peripherals->TypeName(id));
        peripherals->ModemSend(id, command, 1);
        return 0;
    }
    if (Is(command, "+++")) {
        DebugPrint("try enter cmd mode\n");
        peripherals->ModemCommandMode(id);
        return 0;
    }
    return kRefused;
}

// The action and name are matched without regard to case. An unknown action prints usage. The
// first row whose name matches gets its stack-report or suspend letter; for example, "Comm"
// matches the "comm" row. An unknown name posts nothing and still returns 0.
int Thread(const char* action, const char* name) {
    const bool stack = StrCaseCmp(action, "stack") == 0;
    const bool suspend = StrCaseCmp(action, "suspend") == 0;
    if (!stack && !suspend) {
        DebugPrint("%s thread stack X    (X=name)\n", kDebugWord);
        DebugPrint("%s thread suspend X  (X=name)\n", kDebugWord);
        return 0;
    }
    for (const ThreadRow& row : kThreads) {
        if (StrCaseCmp(name, row.name) == 0) {
            Office().PostLetter(stack ? row.stackReportId : row.suspendId);
            break;
        }
    }
    return 0;
}

// The panel is marked busy and the watchdog switched off around the scan of every id from 0 to
// kLastId inclusive. Both are restored in reverse order afterwards. The usage lines print after
// the watchdog is back on.
void PeripheralList() {
    VmsPeripherals* peripherals = g_vmsSystem.peripherals;
    if (peripherals != nullptr) {
        peripherals->PanelBusy(true);
    }
    if (g_vmsSystem.watchdogTimer != nullptr) {
        g_vmsSystem.watchdogTimer(false);
    }
    DebugPrint("%ss:\n", "peripheral");
    if (peripherals != nullptr) {
        for (uint32_t id = 0; id <= VmsPeripherals::kLastId; ++id) {
            if (peripherals->Exists(id)) {
                DebugPrint("-%s(0x%04X) state=%s \n", peripherals->TypeName(id),
                           static_cast<unsigned>(id), peripherals->StateText(id));
            }
        }
    }
    if (g_vmsSystem.watchdogTimer != nullptr) {
        g_vmsSystem.watchdogTimer(true);
    }
    if (peripherals != nullptr) {
        peripherals->PanelBusy(false);
    }
    DebugPrint("%s\n", "commands");
    DebugPrint("%s %s enable X   (X=id)\n", kDebugWord, "peripheral");
    DebugPrint("%s %s disable X  (X=id)\n", kDebugWord, "peripheral");
    DebugPrint("%s %s freq X Y   (X=id,Y=new freq)\n", kDebugWord, "peripheral");
    DebugPrint("%s %s stat X     (X=id)\n", kDebugWord, "peripheral");
}

// Ids and the poll period are read as hex. For example, "freq 12 1F4" sets id 0x12 to 500 and
// prints the old and new periods in decimal. "stat" on an unknown id does nothing. Any other
// operation, including none, lists the peripherals.
int Peripheral(int argc, char* argv[]) {
    const char* operation = Word(argc, argv, 3);
    const char* idWord = Word(argc, argv, 4);
    VmsPeripherals* peripherals = g_vmsSystem.peripherals;
    const uint32_t id = Hex(idWord);
    // An operation on a peripheral needs its id; without one it fails like an unknown id.
    const bool known = *idWord != '\0' && peripherals != nullptr && peripherals->Exists(id);
    if (Is(operation, "enable") || Is(operation, "disable")) {
        const bool enable = Is(operation, "enable");
        if (!known || !(enable ? peripherals->Enable(id) : peripherals->Disable(id))) {
            return kRefused;
        }
        DebugPrint(enable ? "Enabled:%s\n" : "Disabled:%s\n", peripherals->TypeName(id));
        return 0;
    }
    if (Is(operation, "freq")) {
        const char* periodWord = Word(argc, argv, 5);
        uint32_t old = 0;
        const uint32_t period = Hex(periodWord);
        if (!known || *periodWord == '\0' || !peripherals->SetPollPeriod(id, period, &old)) {
            return kRefused;
        }
        DebugPrint("%s old:%d, new:%d\n", peripherals->TypeName(id), static_cast<int>(old),
                   static_cast<int>(period));
        return 0;
    }
    if (Is(operation, "stat")) {
        if (known) {
            peripherals->PrintStatus(id);
        }
        return 0;
    }
    PeripheralList();
    return 0;
}

// tcp, udp and icmp share one figures fetch; without the hook the figures print as constructed.
// "reset" reconfigures the Ethernet controller. "dhcp renew" only posts a letter. Any unknown
// operation lists all seven operations.
int Ethernet(int argc, char* argv[]) {
    const char* operation = Word(argc, argv, 3);
    const char* argument = Word(argc, argv, 4);
    if (Is(operation, "tcp") || Is(operation, "udp") || Is(operation, "icmp")) {
        VmsIpFigures f;
        if (g_vmsSystem.ipFigures != nullptr) {
            g_vmsSystem.ipFigures(&f);
        }
        if (Is(operation, "tcp")) {
            DebugPrint(" connections:%d\n disconnections:%d\n bytes sent:%d\n bytes received:%d\n",
                       static_cast<int>(f.tcpConnections), static_cast<int>(f.tcpDisconnections),
                       static_cast<int>(f.tcpBytesSent), static_cast<int>(f.tcpBytesReceived));
            // Text a telnet console did not take in time.
            DebugPrint(" console texts dropped:%d\n",
                       static_cast<int>(CTelnetServer::DroppedTexts()));
        } else if (Is(operation, "udp")) {
            DebugPrint(" datagrams sent:%d\n datagrams received:%d\n datagrams dropped:%d\n",
                       static_cast<int>(f.udpDatagramsSent),
                       static_cast<int>(f.udpDatagramsReceived),
                       static_cast<int>(f.udpDatagramsDropped));
        } else {
            DebugPrint(" echo answered:%s\n echo requests dropped:%d\n",
                       f.icmpEnabled ? "yes" : "no", static_cast<int>(f.icmpDropped));
        }
        return 0;
    }
    if (Is(operation, "pool")) {
        VmsPoolFigures pools[2];
        // The hook's count is trusted only up to the two array entries.
        const size_t count =
            g_vmsSystem.poolFigures != nullptr ? g_vmsSystem.poolFigures(pools, 2) : 0;
        for (size_t i = 0; i < count && i < 2; ++i) {
            const VmsPoolFigures& p = pools[i];
            DebugPrint(" %s total:%d free:%d empty requests:%d invalid releases:%d\n", p.name,
                       static_cast<int>(p.total), static_cast<int>(p.free),
                       static_cast<int>(p.emptyRequests), static_cast<int>(p.invalidReleases));
        }
        return 0;
    }
    if (Is(operation, "reset")) {
        if (g_vmsSystem.emacConfigure != nullptr) {
            g_vmsSystem.emacConfigure();
        }
        return 0;
    }
    if (Is(operation, "dhcp")) {
        if (Is(argument, "renew")) {
            Office().PostLetter(kLetterDhcpRenew);
        } else {
            DebugPrint("%s dhcp renew\n", kDebugWord);
        }
        return 0;
    }
    if (Is(operation, "arp")) {
        if (Is(argument, "stat")) {
            VmsArpStats s;
            if (g_vmsSystem.arpStats != nullptr) {
                g_vmsSystem.arpStats(&s);
            }
            DebugPrint(
                " requests sent:%d\n requests received:%d\n responses sent:%d\n responses "
                "received:%d\n",
                static_cast<int>(s.requestsSent), static_cast<int>(s.requestsReceived),
                static_cast<int>(s.responsesSent), static_cast<int>(s.responsesReceived));
            DebugPrint(
                " dynamic entries:%d\n static entries:%d\n aged entries:%d\n dropped "
                "msg:%d\n",
                static_cast<int>(s.dynamicEntries), static_cast<int>(s.staticEntries),
                static_cast<int>(s.agedEntries), static_cast<int>(s.droppedMessages));
        } else if (Is(argument, "list")) {
            DebugPrint("Dynamic ARP Table:\n");
            VmsArpEntry entries[32];
            size_t count =
                g_vmsSystem.arpEntries != nullptr ? g_vmsSystem.arpEntries(entries, 32) : 0;
            // The count is clamped to the 32 entries the array holds, even if the hook reports
            // more.
            if (count > 32) {
                count = 32;
            }
            for (size_t i = 0; i < count; ++i) {
                const uint32_t a = entries[i].address;
                const uint8_t* h = entries[i].hardware;
                // The address prints most significant byte first, so 0xC0A80001 shows as
                // 192.168.0.1. Hardware bytes print in hex without zero padding, so 0x0A shows as
                // "A".
                DebugPrint(" %d.%d.%d.%d =", static_cast<int>(a >> 24),
                           static_cast<int>((a >> 16) & 0xFF), static_cast<int>((a >> 8) & 0xFF),
                           static_cast<int>(a & 0xFF));
                DebugPrint(" %X-%X-%X-%X-%X-%X\n", h[0], h[1], h[2], h[3], h[4], h[5]);
            }
        } else {
            DebugPrint("%s %s arp list\n", kDebugWord, "ethernet");
            DebugPrint("%s %s arp stat\n", kDebugWord, "ethernet");
        }
        return 0;
    }
    for (const char* name : kEthernetOperations) {
        DebugPrint("%s %s %s\n", kDebugWord, "ethernet", name);
    }
    return 0;
}

// Dispatches on word 2; any unknown or missing operation prints the usage and returns 0.
int Debug(int argc, char* argv[]) {
    const char* operation = Word(argc, argv, 2);
    if (Is(operation, "spi")) {
        DebugPrint("reset spi\n");
        if (g_vmsSystem.peripherals != nullptr) {
            g_vmsSystem.peripherals->ResetSensorBus();
        }
        return 0;
    }
    if (Is(operation, "prog")) {
        Office().PostLetter(kLetterProgram);
        return 0;
    }
    // The module number is read as hex, and its low byte goes into the top byte of param1. For
    // example, "1F" gives 0x1F000000. The letter is broadcast with word set to 1.
    if (Is(operation, "module") && *Word(argc, argv, 3) != '\0') {
        letter_s letter(kLetterModuleWork);
        letter.word = 1;
        letter.param1 = (Hex(Word(argc, argv, 3)) & 0xFF) << 24;
        Office().Broadcast(letter);
        return 0;
    }
    if (Is(operation, "modem")) {
        return Modem(Word(argc, argv, 3), Word(argc, argv, 4));
    }
    if (Is(operation, "thread")) {
        return Thread(Word(argc, argv, 3), Word(argc, argv, 4));
    }
    if (Is(operation, "peripheral")) {
        return Peripheral(argc, argv);
    }
    if (Is(operation, "defrag")) {
        if (g_vmsSystem.defragReset != nullptr) {
            g_vmsSystem.defragReset();
        }
        return 0;
    }
    if (Is(operation, "ethernet")) {
        return Ethernet(argc, argv);
    }
    PrintDebugUsage();
    return 0;
}

}  // namespace

// Later commands use this copy until VmsUseDefaultSystem is called.
void VmsSetSystem(const VmsSystem& system) {
    g_configured = system;
    g_useDefaults = false;
}

// The configured copy is cleared and defaults are rebuilt at each later call. A modem client that
// already exists is told EndOfBoot; if none exists yet, nothing more happens.
void VmsUseDefaultSystem() {
    g_configured = VmsSystem{};
    g_useDefaults = true;
    if (g_modemClient != nullptr) {
        g_modemClient->EndOfBoot();
    }
}

// Returns null until the first vms_command builds the client.
CTelnetClient* VmsModemTelnetClient() {
    return g_modemClient.get();
}

// Defaults are rebuilt on every call, so they follow whichever System is current at that moment.
VmsSystem VmsGetSystem() {
    return g_useDefaults ? DefaultSystem() : g_configured;
}

int vms_command(int argc, char* argv[]) {
    // The copy is refreshed at each call, so every helper below sees the system as it is now.
    g_vmsSystem = VmsGetSystem();
    // The client is built before the arguments are checked, so even a bare "vms" creates it.
    if (g_modemClient == nullptr) {
        // Over the Ethernet instance and its "NetX" pool, looked up when it connects.
        g_modemClient = std::make_unique<CTelnetClient>(nullptr, nullptr);
    }
    // A command with no operation prints an empty line and counts as handled.
    if (argc <= 1 || argv == nullptr) {
        DebugPrint("\n");
        return 0;
    }
    const char* first = Word(argc, argv, 1);
    // Words are matched case-sensitively; "-T" or "-S" are refused.
    if (Is(first, "trace") || Is(first, "-t")) {
        return Trace(Word(argc, argv, 2));
    }
    if (Is(first, "-s")) {
        PrintStatus();
        return 0;
    }
    if (Is(first, "-d")) {
        return Debug(argc, argv);
    }
    return kRefused;
}
