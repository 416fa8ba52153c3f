#include "app/system_wiring.h"

#include <cstdio>
#include <memory>

#include "app/file_transfer_wiring.h"
#include "app/panel_config_wiring.h"
#include "app/peripheral_tables_aux_io.h"
#include "app/vms_peripherals.h"
#include "comm/comm_task.h"
#include "comm/comm_task_board_services.h"
#include "comm/drivers/emac_driver.h"
#include "comm/ethernet/remote_panel_server.h"
#include "comm/interface_services.h"
#include "comm/links/comm_database.h"
#include "comm/links/panel_activity.h"
#include "comm/ntcip_interface.h"
#include "comm/ntcip_transports.h"
#include "comm/services/modem_task.h"
#include "comm/services/telnet_server.h"
#include "comm/trap_distribution.h"
#include "comm/trap_transports.h"
#include "database/database_task.h"
#include "database/factory_defaults.h"
#include "database/files/file_config.h"
#include "database/files/file_script.h"
#include "database/files/file_system_driver.h"
#include "database/files/oid_access.h"
#include "database/journal/flash_database.h"
#include "database/journal/monitor_journal_services.h"
#include "devices/peripheral_tables.h"
#include "devices/peripheral_wiring.h"
#include "display/core.h"
#include "display/diagnostics.h"
#include "display/display.h"
#include "display/display_sign_services.h"
#include "display/memory_clear.h"
#include "display/module_type.h"
#include "display/panel_redraw.h"
#include "display/q2_display_driver.h"
#include "ntcip/agent_sign.h"
#include "ntcip/ledstar_objects.h"
#include "ntcip/mib_engine.h"
#include "ntcip/mib_oid_engine.h"
#include "ntcip/report_objects.h"
#include "ntcip/send_trap.h"
#include "ntcip/small_branches.h"
#include "ntcip/snmp_agent.h"
#include "ntcip/snmp_process.h"
#include "ntcip/snmp_trap.h"
#include "panel/framework/database_panel_store.h"
#include "panel/framework/display_panel_sign.h"
#include "panel/framework/menu_item.h"
#include "panel/link/lcd_display_driver.h"
#include "panel/panel_services.h"
#include "peripherals/can_layer.h"
#include "peripherals/peripheral_task.h"
#include "render/font_import.h"
#include "render/sign_objects.h"
#include "runtime/post_office.h"
#include "schedule/schedule_task.h"
#include "store/data_base.h"
#include "store/global_database.h"
#include "store/kernel_pool_allocator.h"
#include "store/object_ids.h"
#include "store/rtos_notify_sink.h"
#include "system/monitor_task.h"
#include "system/startup.h"
#include "system/vms_command.h"
#include "system/watchdog_task.h"

// The database of one boot: g_DataBase built afresh (as at power-up), its journal and services,
// and the task that runs its start-up flow.
struct BootObjects {
    BootObjects() {
        std::destroy_at(&g_DataBase);
        std::construct_at(&g_DataBase);
        CanLayerPowerUp();
        g_CanCpDriver.SetPanelLookup(&TunnelPanel);
        journal = std::make_unique<CFlashDatabase>(&g_DataBase, &services);
        g_DataBase.SetNotifySink(&sink);
        CFile_Config::AttachDatabase(&g_DataBase);
        CFile_Config::AttachPostOffice(&g_PostOffice);
        CFile_Config::AttachFiles(&g_SystemDrive, &g_FileSystem);
        g_ConfigDirty = 0;
        commServices.SetFileTransfer(&fileTransfer);
        commServices.SetModemAuxIo(&modemAuxIo);
    }
    ~BootObjects() {
        CMenuItem::UseStore(nullptr);
        CMenuItem::UseSign(nullptr);
        g_DataBase.SetNotifySink(nullptr);
        g_DataBase.SetJournal(nullptr);
        // The strings lived in the kernel's pool, which ended with the boot.
        g_DataBase.Pool().Abandon();
    }
    CDataBase& store = g_DataBase;
    MonitorJournalServices services;
    std::unique_ptr<CFlashDatabase> journal;
    RtosNotifySink sink{&g_PostOffice, &g_DatabaseEvents};
    CDatabaseTask* task = nullptr;
    CScheduleTask* schedule = nullptr;
    VmsPeripheralTask consolePeripherals;
    std::unique_ptr<CMemoryClear> memoryClear;
    std::shared_ptr<CPeripheralTables> tables = MakePeripheralTables(g_DataBase);
    PeripheralTablesAuxIo modemAuxIo{*tables};
    CommTaskBoardServices commServices{&EthernetReset, &g_ThreadStackPool};
    CFileTransfer fileTransfer{g_DataBase, &g_SystemDrive, &g_FileSystem, BoardFileTransferHooks()};
    // The display task's mirror of the sign on the front panel (manager 70).
    CLCDDisplayDriver panelMirror{[]() -> SignMirrorPanel* { return PanelManager(); }};
    // The object store and the sign as the panel's screens reach them.
    DataBasePanelStore panelStore{g_DataBase};
    DisplayPanelSign panelSign;
};

Wiring::Wiring() = default;
Wiring::~Wiring() = default;

namespace {

BootObjects* g_boot = nullptr;

uint32_t StoreGet(const DbObject& object) {
    return g_boot ? g_boot->store.Get(object) : 0;
}

void StoreSet(const DbObject& object, uint32_t value, bool notify) {
    if (g_boot) {
        g_boot->store.Set(object, value, notify ? kDbNotify : 0);
    }
}

bool ClockLocalTime(uint32_t* seconds) {
    auto* clock =
        static_cast<CClock*>(CPeripheralTask::FindPeripheral(PeripheralTask(), CClock::kId));
    return clock != nullptr && clock->GetLocalTime(seconds);
}

bool ClockDateTime(uint32_t seconds, std::tm* out) {
    if (CPeripheralTask::FindPeripheral(PeripheralTask(), CClock::kId) == nullptr) {
        return false;
    }
    SecondsToDateTime(seconds, out);
    return true;
}

// SCRIPT.XML at start-up, through the MIB (linked and locked here if the agent has not done
// it yet).
void ProcessScriptFile() {
    MibInit(nullptr);
    OidSetEngine(&MibOidEngine());
    CFile_Script::ProcessScriptFile(&g_SystemDrive, &g_FileSystem);
}

void WireDatabase(StartupHooks& h) {
    h.database = [](PostOffice& office) -> std::unique_ptr<CStandardTask> {
        auto task = std::make_unique<CDatabaseTask>(office, g_boot->store, *g_boot->journal,
                                                    g_boot->services);
        g_boot->task = task.get();
        return task;
    };
    h.databaseInit = [] {
        // The strings go to the kernel's "dynamic database" pool, so that its figures count
        // them; it is empty until now.
        g_boot->store.UseStringPool(std::make_unique<StringPool>(
            std::make_unique<KernelPoolAllocator>(&g_DynamicDatabasePool)));
        return g_boot->task->InitDatabase();
    };
    h.resetHooks.bootCounter = [](int stage) {
        if (g_boot != nullptr && g_boot->task != nullptr) {
            g_boot->task->StateMachine_BootCounter(stage);
        }
    };
    h.resetHooks.writeConfigFile = [] {
        CFile_Config::WriteConfigFile(&g_SystemDrive, &g_FileSystem);
    };
    g_boot->services.SetDefragRestart(&DefragReset);
    DefaultHooks defaults = db_default_hooks();
    defaults.defaultFonts = &db_load_default_fonts;
    defaults.fdotFactory = &fdot_factory_defaults;
    defaults.fdotVolatile = &fdot_volatile_defaults;
    defaults.nvdotFactory = &nvdot_factory_defaults;
    defaults.nvdotVolatile = &nvdot_volatile_defaults;
    defaults.monitorVolatile = &SetMonitorVolatileDefaults;
    defaults.essVolatile = &ess_volatile_defaults;
    defaults.ledstarVolatile = &ledstar_volatile_defaults;
    db_set_default_hooks(defaults);
}

// The panel manager's hooks: the board's, and the sources of the status screens (the module
// type of the sign, the flash journal's usage, the modem's signal, the last pixel test's
// failures on face 0).
// The panel manager's hooks: the board's, the sources of the status screens (the module type
// of the sign, the flash journal's usage, the modem's signal) and the display's test colour.
PanelManagerHooks PanelHooks() {
    PanelManagerHooks hooks = BoardPanelHooks();
    // The remote panel's TCP server (15002).
    hooks.remotePanel = []() -> std::unique_ptr<ByteChannel> {
        return std::make_unique<RemotePanelServer>();
    };
    hooks.modemSignalText = [](bool french, char* text, size_t capacity) {
        const char* band = nullptr;
        if (CModemTask::GetSignalText(g_ModemTask, french ? 1 : 0, &band) == 0 || band == nullptr) {
            return false;
        }
        std::snprintf(text, capacity, "%s", band);
        return true;
    };
    hooks.moduleKind = [](uint32_t id) {
        const ModuleTypeDescriptor& type = FindModuleType(id);
        return PanelModuleKind{type.colour_planes, type.flags};
    };
    hooks.flashUsagePercent = &db_flash_usage_percent;
    hooks.pixelTest = [] {
        PanelPixelTestView view;
        if (g_Display == nullptr || g_Display->FaceCount() == 0) {
            return view;
        }
        const disp::face_config& face = g_Display->FaceConfig(0);
        view.failures = face.diag != nullptr ? face.diag->TestErrorFrame() : nullptr;
        view.moduleWidth = face.module_width;
        view.moduleHeight = face.module_height;
        if (display_driver* driver = g_Display->CurrentDriver()) {
            view.driverWidth = driver->GetWidth();
            view.driverHeight = driver->GetHeight();
        }
        return view;
    };
    // The control-panel CAN tunnel waits while the sign mirror draws.
    hooks.mirrorDrawing = [] { return g_boot != nullptr && g_boot->panelMirror.Drawing(); };
    // The colour test's colour, kept by the display as red, blue, green.
    hooks.setTestColour = [](uint8_t red, uint8_t green, uint8_t blue) {
        if (g_Display != nullptr) {
            g_Display->testColour[0] = red;
            g_Display->testColour[1] = blue;
            g_Display->testColour[2] = green;
        }
    };
    hooks.testColour = [](uint8_t* red, uint8_t* green, uint8_t* blue) {
        if (g_Display != nullptr) {
            *red = g_Display->testColour[0];
            *blue = g_Display->testColour[1];
            *green = g_Display->testColour[2];
        }
    };
    return hooks;
}

// The peripheral task with its classes over this boot's store; a peripheral's end raises the
// "database" event 0x40.
void WirePeripherals(StartupHooks& h) {
    h.peripheral = [](PostOffice& office) -> std::unique_ptr<CStandardTask> {
        return MakePeripheralTask(office, g_boot->store, &g_DatabaseEvents,
                                  PanelClasses(PanelHooks()), g_boot->tables);
    };
    h.localTime = &ClockLocalTime;
    h.dateTime = &ClockDateTime;
    PeripheralSetDestroyHook([] { tx_event_flags_set(&g_DatabaseEvents, 0x40, TX_OR); });
}

// Memory clear and commanded resets, served by the display task.
void WireMemoryClear(StartupHooks& h) {
    h.displayInit = [] {
        MemoryClearServices services;
        services.setFactoryDefaults = [](int mode) { g_boot->task->SetFactoryDefaults(mode); };
        services.setVolatileDefaults = [] { g_boot->task->SetVolatileDefaults(); };
        services.resetOptions = &g_ResetOptions;
        services.updateBrightness = [] {
            if (g_Display != nullptr) {
                g_Display->RequestBrightnessTableReload();
            }
        };
        g_boot->memoryClear = std::make_unique<CMemoryClear>(g_boot->store, services);
        g_boot->memoryClear->Create();
        g_MemoryClear = g_boot->memoryClear.get();
    };
}

// Face 0 and the sign driver from the stored geometry, as at power-up.
void BuildSignConfiguration() {
    g_EpldReady = 0;
    sign_objects::AttachDatabase(&g_DataBase);
    if (g_Display == nullptr) {
        return;
    }
    const uint32_t id = g_DataBase.Get(dbo::brenModuleID);
    g_Display->BuildDisplayConfiguration(uint16_t(g_DataBase.Get(dbo::vmsSignHeightPixels)),
                                         uint16_t(g_DataBase.Get(dbo::vmsSignWidthPixels)),
                                         FindModuleType(id).bits_per_pixel);
}

// A central system drives the sign: request processing activates a dmsActivateMessage set
// through the display task and runs its table passes after a set of a message or graphic
// status, and the memory-management object runs memory clear.
void WireSign() {
    AgentSetSign(&DisplaySignServices());
}

// Traps: whatever a task sends goes through the interfaces' filter into the trap buffer; the
// communication task's passes hand the records out through the trap clients, the connection on
// TCP 162 and the links; a request on the CCP port's PMPP interface with its trap poll enabled
// is answered with the oldest record; the agent reads the aux I/O resolution from the table.
void WireTraps() {
    ntcip_set_trap_sender(&InterfaceTrapSender());
    snmp_trap_set_transports(&CommTrapTransports());
    snmp_process_set_services(&InterfaceRequestServices());
}

// The panel manager (peripheral 70) as the other tasks reach it: the communication task's status
// icon and busy section around the network start-up, communication activity from the PMPP, PPP
// and Ethernet links, the display task's redraw after a configuration load.
void WirePanel() {
    g_boot->commServices.SetPanel(&PanelComm());
    g_boot->commServices.SetWatchdogHook([](bool on) {
        if (CWatchdogTask* watchdog = WatchdogTask()) {
            on ? watchdog->EnableWatchdogTimer() : watchdog->DisableWatchdogTimer();
        }
    });
    CMenuItem::UseStore(&g_boot->panelStore);
    CMenuItem::UseSign(&g_boot->panelSign);
    WirePanelConfigSources(&g_boot->commServices.Sntp());
    SetPanelActivity(&PanelComm());
}

// The display's redraw request after a configuration load, served by the panel manager's pass.
class ManagerPanelRedraw final : public PanelRedraw {
public:
    void RequestRedraw() override {
        if (CLCD_Manager* manager = PanelManager()) {
            manager->RequestRedraw(CMenuItem::kRedrawFull);
        }
    }
};
ManagerPanelRedraw g_panelRedraw;

// The console command reaches the tasks of this boot and its peripheral task.
void WireConsole() {
    VmsUseDefaultSystem();
    VmsSystem system = VmsGetSystem();
    system.peripherals = &g_boot->consolePeripherals;
    VmsSetSystem(system);
}

}  // namespace

std::unique_ptr<Wiring> MakeWiring() {
    auto wiring = std::make_unique<Wiring>();
    wiring->objects = std::make_unique<BootObjects>();
    BuildTransports();
    g_boot = wiring->objects.get();
    StartupHooks& h = wiring->hooks;

    h.getInt = [](const DbObject& object) { return StoreGet(object); };
    h.setInt = [](const DbObject& object, uint32_t value) { StoreSet(object, value, true); };
    h.openDisplayRegistry = [] { disp::g_DisplayCore.Open(); };
    h.display = [](PostOffice& office) -> std::unique_ptr<CStandardTask> {
        auto display = std::make_unique<CDisplay>(office, &g_DatabaseEvents);
        // The module walk switches the hardware watchdog off around itself.
        display->SetWatchdogControl(
            [] {
                if (CWatchdogTask* watchdog = WatchdogTask()) {
                    watchdog->DisableWatchdogTimer();
                }
            },
            [] {
                if (CWatchdogTask* watchdog = WatchdogTask()) {
                    watchdog->EnableWatchdogTimer();
                }
            });
        display->overheatPercent = [] {
            return PeripheralTask() != nullptr ? PeripheralTask()->brightnessLimit : uint8_t(100);
        };
        display->linkAddressing = &InterfaceLinkAddressing();
        display->panelRedraw = &g_panelRedraw;
        // The sign on the front panel while its current-display screen shows it.
        display->SetMirrorDriver(&g_boot->panelMirror);
        return display;
    };
    WireDatabase(h);
    WirePeripherals(h);
    WireMemoryClear(h);
    WireSign();
    WireTraps();
    WirePanel();
    h.comm = [](PostOffice& office) -> std::unique_ptr<CStandardTask> {
        return std::make_unique<comm_task>(office, &g_DatabaseEvents, &g_boot->commServices);
    };

    // The schedule task, which also runs event logging: once at start-up, then every cycle.
    h.schedule = [](PostOffice& office) -> std::unique_ptr<CStandardTask> {
        CScheduleTask::Services services;
        services.findClock = [] {
            return static_cast<CClock*>(
                CPeripheralTask::FindPeripheral(PeripheralTask(), CClock::kId));
        };
        services.powerUpKind = [] { return g_PowerUpKind; };
        auto task = std::make_unique<CScheduleTask>(office, &g_DatabaseEvents, std::move(services));
        g_boot->schedule = task.get();
        return task;
    };
    h.eventLoggingUpdate = [] {
        if (g_boot != nullptr && g_boot->schedule != nullptr) {
            g_boot->schedule->Logging().Update();
        }
    };

    h.monitor = [](PostOffice& office) -> std::unique_ptr<CStandardTask> {
        return std::make_unique<CMonitorTask>(office, g_boot->store, &g_ThreadStackPool);
    };
    h.commandTable = g_MonitorCommandTable;
    h.setTraceLevel = [](int level) { CMonitorTask::SetTraceLevel(level); };

    h.ethernetSetBufferArea = [](uint8_t* area) { EthernetSetBufferArea(area); };
    h.setWatchdogStateHook = [](int (*hook)()) { g_SystemDrive.watchdog_state = hook; };
    h.mountSystemDrive = [] {
        return g_FileSystem.Mount(&g_SystemDrive, "system drive") == FS_SUCCESS;
    };
    h.installModuleTable = &InstallModuleTypeTable;
    h.buildDisplayConfiguration = &BuildSignConfiguration;
    h.initNtcipTransports = [](uint8_t** next) {
        CommSetDatabase(&g_boot->store);
        InitNtcipTransports(next);
    };
    h.processScriptFile = &ProcessScriptFile;
    h.markStartupComplete = [] {
        if (g_boot) {
            g_boot->store.startupComplete = 1;
            WireConsole();
        }
    };
    return wiring;
}

void EndOfBoot() {
    VmsUseDefaultSystem();
    CTelnetServer::EndOfBoot();
    ModemTaskEndOfBoot();
    CommSetDatabase(nullptr);
    EndTransports();
    // The next boot opens the display registry afresh, as a board does at power-up.
    disp::g_DisplayCore.Close();
    g_FileSystem.Unmount(&g_SystemDrive);
    g_SystemDrive.watchdog_state = nullptr;
    g_boot = nullptr;
}
