// A small controller for the cellular modem's end-to-end test: the boot monitor, the object
// store with its factory defaults and the account texts of the carriers' activations, the
// Ethernet port (MAC model, driver and stack on slirp's wire, with the modem's LAN address
// 192.168.13.31:2332 carried to 127.0.0.1:(2332 + offset)), and the modem task on the kernel in
// real time (optionally scaled), its aux io row in the peripheral status tables. Requests come as
// lines on standard input, as the panel's modem screens would post them; results and readings go
// to standard output:
//
//   detect     -> "result 0x4 identity model=... esn=... phone=... carrier=Verizon"
//   activate   -> "result 0x20 identity ..." (or the failure's bit)
//   show       -> "signal rssi=-72 object=-72 auxio=65464 row='MODEM SIGNAL STRENGTH'
//   text=GOOD/GRANDE"
//
//   modem_host --board-dir DIR [--port-offset N] [--time-scale S]

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/peripheral_tables_aux_io.h"
#include "comm/drivers/emac_driver.h"
#include "comm/ethernet/ethernet_network.h"
#include "comm/links/comm_database.h"
#include "comm/services/modem_task.h"
#include "database/factory_defaults.h"
#include "devices/peripheral_tables.h"
#include "platform/kernel/kernel.h"
#include "platform/monitor/kernel_binding.h"
#include "platform/monitor/monitor.h"
#include "platform/net/stack_core.h"
#include "platform/sim/emac.h"
#include "platform/sim/hw.h"
#include "platform/sim/uic.h"
#include "platform/wire/net_config.h"
#include "platform/wire/slirp_wire.h"
#include "runtime/interrupts.h"
#include "runtime/timer_scheduler.h"
#include "store/data_base.h"
#include "store/object_ids.h"

namespace {

constexpr ULONG kStackPoolSize = 0x40000;
constexpr uint32_t kNetworkArea = 0x3F00000;
constexpr uint32_t kNetworkAreaSize = 0x100000;
constexpr ULONG kResults = kModemNoModem | kModemDetected | kModemWeakSignal | kModemActivated |
                           kModemTimedOut | kModemNotSupported | kModemRefused;
TX_BYTE_POOL g_stacks;
TX_THREAD g_reporter;
TX_THREAD g_shower;
TX_EVENT_FLAGS_GROUP g_show;
alignas(16) uint8_t g_reporterStack[8192];
alignas(16) uint8_t g_showerStack[8192];
CDataBase* g_db = nullptr;

// The results of each request, with the identity after a detection.
void ReporterEntry(ULONG_PTR) {
    for (;;) {
        ULONG results = 0;
        if (g_ModemTask == nullptr ||
            tx_event_flags_get(&g_ModemTask->events, kResults, TX_OR_CLEAR, &results,
                               TX_WAIT_FOREVER) != TX_SUCCESS) {
            tx_thread_sleep(10);
            continue;
        }
        // The group's other flags (a pending poll request) come back too.
        results &= kResults;
        std::printf("result 0x%lX identity model=%s esn=%s phone=%s carrier=%s\n",
                    static_cast<unsigned long>(results), g_ModemTask->model, g_ModemTask->esn,
                    g_ModemTask->phone, CModemTask::GetCarrierName(g_ModemTask));
        std::fflush(stdout);
    }
}

void Show() {
    const char* english = "-";
    const char* french = "-";
    CModemTask::GetSignalText(g_ModemTask, 0, &english);
    CModemTask::GetSignalText(g_ModemTask, 1, &french);
    char row[64] = {};
    g_db->ReadText(dbo::auxIOPortDescription, row, sizeof row - 1, g_ModemTask->auxIoRow);
    std::printf("signal rssi=%d object=%d auxio=%u row='%s' text=%s/%s\n", g_ModemTask->Rssi(),
                int16_t(g_db->Get(dbo::modemSignalLevel)),
                g_db->Get(dbo::auxIOPortValue, g_ModemTask->auxIoRow), row, english, french);
    std::fflush(stdout);
}

// Readings are taken on a thread: the signal text takes the task's mutex.
void ShowerEntry(ULONG_PTR) {
    for (;;) {
        ULONG actual = 0;
        if (tx_event_flags_get(&g_show, 1, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER) == TX_SUCCESS) {
            Show();
        }
    }
}

void Account(const DbObject& object, const char* text) {
    g_db->SetText(object, text, uint32_t(std::strlen(text)), 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string boardDir = "var/board";
    double scale = 1.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--board-dir") == 0 && i + 1 < argc) {
            boardDir = argv[++i];
        } else if (std::strcmp(argv[i], "--port-offset") == 0 && i + 1 < argc) {
            net::SetPortOffset(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--time-scale") == 0 && i + 1 < argc) {
            scale = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--board-dir DIR] [--port-offset N] [--time-scale S]\n",
                         argv[0]);
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    monitor::MonitorConfig config;
    config.boardDir = boardDir;
    monitor::Monitor board(config);
    if (!board.Boot()) {
        std::fprintf(stderr, "cannot boot the board in %s\n", boardDir.c_str());
        return 1;
    }
    auto db = std::make_unique<CDataBase>();
    g_db = db.get();
    db->SetValidationEnabled(false);
    dms_factory_defaults(*db, kDefaultsFirstStart);
    mib2_factory_defaults(*db, kDefaultsFirstStart);
    private_factory_defaults(*db, kDefaultsFirstStart);
    global_factory_defaults(*db, kDefaultsFirstStart);
    dms_volatile_defaults(*db);
    mib2_volatile_defaults(*db);
    private_volatile_defaults(*db);
    global_volatile_defaults(*db);
    db->SetValidationEnabled(true);
    // As the carrier screens store them: the GSM texts end in CR.
    Account(dbo::modemApn, "isp.example\r");
    Account(dbo::modemUserId, "sign\r");
    Account(dbo::modemPassword, "secret\r");
    Account(dbo::modemMsl, "417093");
    Account(dbo::modemMdn, "5145550123");
    Account(dbo::modemMsid, "5145550199");
    CommSetDatabase(db.get());
    // The status tables over the store, the modem's aux io row in them.
    CPeripheralTables tables(*db);
    PeripheralTablesAuxIo auxIo(tables);

    sim::Uic uic;
    uic.Attach();
    uic.SetAssertHook([] { kernel::RaiseInterrupt(kExternalInterruptLine); });
    sim::Emac emac(&uic);
    emac.Attach();
    emac.SetSchedule([](std::function<void()> fn) { kernel::PostAndServe(std::move(fn)); });
    net::SlirpWire wire;
    net::WireConfig wireConfig;
    ChooseNetworkAddresses(board.Env().Get("IPADD"), board.Env().Get("NETMASK"),
                           board.Env().Get("GIPADD"), &wireConfig.address, &wireConfig.mask,
                           &wireConfig.hostAlias);
    wireConfig.portOffset = net::PortOffset();
    wireConfig.log = [](const std::string& text) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    };
    emac.SetSink([&wire](const uint8_t* frame, size_t length) { wire.Send(frame, length); });
    wire.Start(wireConfig,
               [&emac](const uint8_t* frame, size_t length) { emac.Offer(frame, length); });
    wire.AddGuestForward(CModemTask::kModemAddress, CModemTask::kModemPort,
                         net::ShiftedPort(CModemTask::kModemPort));
    std::vector<uint8_t> area(kNetworkAreaSize);
    hw::MapMemory(kNetworkArea, area.data(), kNetworkAreaSize);
    EthernetSetBufferArea(area.data());

    kernel::Options options;
    options.clock = kernel::ClockMode::kRealTime;
    options.time_scale = scale;
    {
        kernel::Kernel k(options);
        k.Start([&](void* memory) {
            monitor::BindKernel(&board);
            InstallExternalInterruptVector();
            InstallEthernetInterruptHandlers();
            tx_byte_pool_create(&g_stacks, const_cast<char*>("thread stacks"), memory,
                                kStackPoolSize);
            timer_scheduler_tx_rtos::Instance();
            const NetworkVariables network = ReadNetworkVariables();
            CreateIpInstance(network.address, network.mask, network.gateway, true);
            CModemTask::Environment environment;
            environment.db = g_db;
            environment.auxIo = &auxIo;
            g_ModemTask = new CModemTask(&g_stacks, nullptr, nullptr, environment);
            tx_thread_create(&g_reporter, const_cast<char*>("reporter"), &ReporterEntry, 0,
                             g_reporterStack, sizeof g_reporterStack, 5, 5, TX_NO_TIME_SLICE,
                             TX_AUTO_START);
            tx_event_flags_create(&g_show, const_cast<char*>("show"));
            tx_thread_create(&g_shower, const_cast<char*>("show"), &ShowerEntry, 0, g_showerStack,
                             sizeof g_showerStack, 5, 5, TX_NO_TIME_SLICE, TX_AUTO_START);
        });
        std::printf("modem host: ready\n");
        std::fflush(stdout);
        char line[128];
        while (std::fgets(line, sizeof line, stdin) != nullptr) {
            const std::string request(line, strcspn(line, "\r\n"));
            if (request == "detect" || request == "activate") {
                const ULONG bit = request == "detect" ? kModemDetect : kModemActivate;
                kernel::Post([bit] { tx_event_flags_set(&g_ModemTask->events, bit, TX_OR); });
            } else if (request == "show") {
                kernel::Post([] { tx_event_flags_set(&g_show, 1, TX_OR); });
            } else if (request == "quit") {
                break;
            }
        }
        k.Stop();
        wire.Stop();
    }
    monitor::UnbindKernel(&board);
    uic.SetAssertHook(nullptr);
    ModemTaskEndOfBoot();
    EmacResetDriver();
    net::EndOfBoot();
    NetworkEndOfBoot();
    CommSetDatabase(nullptr);
    hw::UnmapMemory(area.data());
    timer_scheduler_tx_rtos::Reset();
    ResetInterruptState();
    std::printf("modem host: stopped\n");
    return 0;
}
