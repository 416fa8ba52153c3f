#include "app/board.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/system_wiring.h"
#include "comm/comm_task.h"
#include "comm/drivers/emac_driver.h"
#include "comm/ethernet/ethernet_network.h"
#include "comm/services/modem_task.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/signal_stop.h"
#include "platform/monitor/kernel_binding.h"
#include "platform/monitor/monitor.h"
#include "platform/net/stack_core.h"
#include "platform/sim/board_can.h"
#include "platform/sim/can_devices.h"
#include "platform/sim/control_socket_server.h"
#include "platform/sim/emac.h"
#include "platform/sim/hw.h"
#include "platform/sim/panel_can_bridge.h"
#include "platform/sim/panel_station.h"
#include "platform/sim/panel_uart_end.h"
#include "platform/sim/photocell.h"
#include "platform/sim/replaced_file.h"
#include "platform/sim/serial_ports.h"
#include "platform/sim/sign.h"
#include "platform/sim/socketcand_server.h"
#include "platform/sim/uic.h"
#include "platform/wire/net_config.h"
#include "platform/wire/slirp_wire.h"
#include "runtime/interrupts.h"
#include "runtime/timer_scheduler.h"
#include "system/startup.h"

namespace {

constexpr int kBootAttempts = 50;
constexpr uint32_t kPanelCanBitRate = 100000;
constexpr unsigned kBootCounterIndex = 0xB;   // of the battery-backed bytes at 0xF0100000
constexpr uint32_t kRamBusBase = 0x00100000;  // the kernel's free memory as the bus sees it

// Moves the UARTs' characters at their baud, one step per kernel tick, while characters wait:
// an idle line costs no tick. A request that came between the last tick's look and the stop
// finds the clock stopped and starts it again.
TX_TIMER g_uartClock;
void UartClockTick(ULONG_PTR ports) {
    auto* serial = reinterpret_cast<sim::SerialPorts*>(ports);
    if (!serial->Tick()) {
        tx_timer_deactivate(&g_uartClock);
        if (serial->Busy()) {
            tx_timer_activate(&g_uartClock);
        }
    }
}

// Moves the CAN networks one tick, after the commands of the CAN tools, while something on them
// waits (as the UARTs' line clock): a node with a frame to send or take, or a tool's command.
struct CanClock {
    sim::BoardCan* can;
    sim::CanDevices* devices;
    sim::CanNetwork* panel;  // null without the panel model
};
TX_TIMER g_canClock;
void CanClockTick(ULONG_PTR clock) {
    auto* c = reinterpret_cast<CanClock*>(clock);
    c->devices->Tick();
    const bool sensor = c->can->Tick();
    const bool panel = c->panel != nullptr && c->panel->Tick();
    if (!sensor && !panel) {
        tx_timer_deactivate(&g_canClock);
        if (c->can->Busy() || (c->panel != nullptr && c->panel->Busy()) || c->devices->Waiting()) {
            tx_timer_activate(&g_canClock);
        }
    }
}

// The simulated CAN devices of the board directory's "can-devices" (the factory list on a new
// board), their logs in can/ and the control socket can.sock that tools/cansim talks to.
void StartCanDevices(const CommandLine& line, std::unique_ptr<sim::CanDevices>& devices,
                     std::unique_ptr<sim::ControlSocketServer>& control) {
    devices = std::make_unique<sim::CanDevices>(
        std::vector<std::string>{sim::BoardCan::kSensorNetwork, sim::PanelCanBridge::kNetwork},
        line.board_dir + "/can-devices", line.board_dir + "/can");
    std::vector<std::string> problems;
    devices->Load(&problems);
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "dmsc: %s\n", problem.c_str());
    }
    sim::CanDevices* d = devices.get();
    control = std::make_unique<sim::ControlSocketServer>(
        [d](const std::string& text, const std::atomic<bool>* stop) {
            return d->Submit(text, stop);
        });
    std::string error;
    if (!control->Start(line.board_dir + "/can.sock", &error)) {
        std::fprintf(stderr, "dmsc: CAN devices not controllable: %s\n", error.c_str());
    }
}

// The PHY's control and advertisement registers of the running boot, in the board directory
// ("phy"), rewritten whole whenever the driver changes them: the values after power-up, then
// the speed and duplex the network start-up gave the driver.
void WatchPhy(sim::Phy& phy, sim::ReplacedFile& file) {
    auto write = [&file](uint16_t control, uint16_t advertisement) {
        char text[64];
        const int length =
            std::snprintf(text, sizeof text, "control 0x%04x\nadvertisement 0x%04x\n",
                          unsigned(control), unsigned(advertisement));
        file.Write(std::vector<uint8_t>(text, text + length));
    };
    write(phy.Control(), phy.Advertisement());
    phy.SetObserver(write);
}

// A line of the host's servers that may come from their threads at any time.
void LogLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Serves the CAN networks on 127.0.0.1 (socketcand's protocol). Once the port is the server's
// (at once, or on a later try when it was refused) prints where and writes the port to
// "socketcand.port" in the board directory; a file of an earlier run goes at once.
void ServeCanNetworks(sim::SocketcandServer& server, const CommandLine& line, bool panel) {
    const std::string file = line.board_dir + "/socketcand.port";
    std::remove(file.c_str());
    const int port = sim::SocketcandServer::kBasePort + line.port_offset;
    if (port > 0xFFFF) {
        std::fprintf(stderr, "dmsc: CAN networks not served: port out of range\n");
        return;
    }
    auto served = [&server, file, panel] {
        std::fprintf(stderr, "CAN network %s on 127.0.0.1:%u (socketcand, channel %s or can0)\n",
                     sim::BoardCan::kSensorNetwork, unsigned(server.Port()),
                     sim::BoardCan::kSensorNetwork);
        if (panel) {
            std::fprintf(stderr, "CAN network %s on 127.0.0.1:%u (socketcand, channel %s)\n",
                         sim::PanelCanBridge::kNetwork, unsigned(server.Port()),
                         sim::PanelCanBridge::kNetwork);
        }
        // Whole or not at all: a reader that finds the file finds the port in it.
        const std::string text = std::to_string(server.Port()) + "\n";
        sim::ReplacedFile(file).Write(std::vector<uint8_t>(text.begin(), text.end()));
    };
    std::string refusal;
    if (!server.Start(uint16_t(port), &refusal, &LogLine, served)) {
        LogLine(refusal);
    }
}

void RaiseExternal() {
    kernel::RaiseInterrupt(kExternalInterruptLine);
}

}  // namespace

BoardEnd RunBoard(const CommandLine& line, int argc, char** argv, std::atomic<bool>& stop,
                  void (*pollStop)(std::atomic<bool>& stop)) {
    net::SetPortOffset(line.port_offset);
    // The two serial ports' far ends, for the life of the process: a terminal or peer on a pty
    // keeps it across restarts of the board.
    sim::SerialPorts serial;
    {
        sim::UartEndSpec specs[sim::SerialPorts::kPorts];
        for (int i = 0; i < sim::SerialPorts::kPorts; ++i) {
            sim::ParseUartEndSpec(line.uart[i], &specs[i]);
        }
        std::string log;
        std::string error;
        if (!serial.Open(line.board_dir, specs, line.port_offset, !line.uart_unpaced, &log, &error,
                         &LogLine)) {
            std::fprintf(stderr, "dmsc: %s\n", error.c_str());
        }
        // On standard error: the board console starts with the boot banner.
        std::fputs(log.c_str(), stderr);
    }
    // The simulated front panel on UART 1 lives across the boots, as a panel across restarts;
    // so do the devices on the CAN networks.
    std::unique_ptr<sim::PanelStation> panel;
    std::unique_ptr<sim::PanelUartEnd> panelEnd;
    std::unique_ptr<sim::CanDevices> canDevices;
    std::unique_ptr<sim::ControlSocketServer> canControl;
    // The socketcand clients too: each boot's networks are attached to their channels.
    std::unique_ptr<sim::SocketcandServer> canServer;
    monitor::RestartCause previousCause = monitor::RestartCause::None;
    for (unsigned boot = 1;; ++boot) {
        monitor::MonitorConfig config;
        config.boardDir = line.board_dir;
        config.previousCause = previousCause;
        // The flash of a controller that was just killed stays locked until the host has torn
        // the old process down: wait a little for it, as for power to settle.
        std::unique_ptr<monitor::Monitor> booted;
        for (int attempt = 0;; ++attempt) {
            booted = std::make_unique<monitor::Monitor>(config);
            if (booted->Boot()) {
                break;
            }
            booted.reset();
            if (attempt == kBootAttempts || stop.load()) {
                std::fprintf(stderr, "dmsc: cannot open the board directory %s\n",
                             line.board_dir.c_str());
                return BoardEnd::kFailed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        monitor::Monitor& board = *booted;
        if (boot == 1 && line.uart[1] == "panel") {
            panel = std::make_unique<sim::PanelStation>();
            std::string log;
            std::string error;
            if (!panel->Start(line.board_dir + "/panel.sock", line.board_dir + "/panel", &log,
                              &error)) {
                std::fprintf(stderr, "dmsc: %s\n", error.c_str());
            }
            std::fputs(log.c_str(), stderr);
            panelEnd = std::make_unique<sim::PanelUartEnd>(serial.Uart(1), panel->Model());
        }
        if (boot == 1) {
            StartCanDevices(line, canDevices, canControl);
        }
        if (boot == 1 && isatty(STDIN_FILENO)) {
            board.GetConsole().AttachStdin();
        }
        sim::Uic uic;
        uic.Attach();
        uic.SetAssertHook(&RaiseExternal);
        // The sign comes up with the board: EPLD unprogrammed, frames drawn to frames/*.png.
        sim::SignConfig signConfig;
        signConfig.boardDir = line.board_dir;
        signConfig.frameRing = line.frame_ring;
        sim::Sign sign(signConfig);
        // The light level of the board: "echo 50 > BOARD/photocell".
        sim::BoardPhotocell().WatchFile(line.board_dir + "/photocell");
        // Dead LEDs of the sign: "echo 'dead 5 3 red' > BOARD/sign-faults".
        sign.WatchFaultsFile(line.board_dir + "/sign-faults");
        if (!sign.Attach()) {
            std::fprintf(stderr, "dmsc: cannot write %s/frames\n", line.board_dir.c_str());
        }
        board.SetEpldLoadHook(
            [&sign](const uint8_t* bits, size_t size) { return sign.GetEpld().Load(bits, size); });
        // The two serial ports come up with the board. A transmitter sends what was written to
        // it once the firmware's work of the moment is done.
        serial.Boot(
            &uic, [] { tx_timer_activate(&g_uartClock); },
            [](std::function<void()> drain) { kernel::PostWhenIdle(std::move(drain)); });
        // The CAN controller on the SPI port and the sensor network.
        sim::BoardCan can(&uic, &board.Nvram());
        can.SensorNetwork().SetScheduler(
            [](std::function<void()> fn) { kernel::Post(std::move(fn)); });
        can.SensorNetwork().SetClockRequest([] { tx_timer_activate(&g_canClock); });
        can.SensorNetwork().SetTimeSource([] { return kernel::TickCount(); });
        canDevices->Attach(&can.SensorNetwork(), board.Rtc().Now());
        canDevices->SetClockRequest([] { tx_timer_activate(&g_canClock); });
        // The panel's own CAN network, reached through the panel model's CAN side.
        std::unique_ptr<sim::CanNetwork> panelNetwork;
        std::unique_ptr<sim::PanelCanBridge> panelBridge;
        if (panel) {
            panelNetwork = std::make_unique<sim::CanNetwork>(sim::PanelCanBridge::kNetwork);
            panelNetwork->SetScheduler(
                [](std::function<void()> fn) { kernel::Post(std::move(fn)); });
            panelNetwork->SetClockRequest([] { tx_timer_activate(&g_canClock); });
            panelNetwork->SetTimeSource([] { return kernel::TickCount(); });
            // The panel's bus runs at the sensor network's usual rate.
            panelNetwork->SetBitRate(kPanelCanBitRate);
            panelBridge = std::make_unique<sim::PanelCanBridge>(panel->Model());
            panelNetwork->Attach(panelBridge.get());
            canDevices->Attach(panelNetwork.get(), board.Rtc().Now());
        }
        CanClock canClock{&can, canDevices.get(), panelNetwork.get()};
        // The CAN networks for python-can and other socketcand clients.
        if (!canServer) {
            canServer = std::make_unique<sim::SocketcandServer>();
            canServer->AddNetwork(&can.SensorNetwork());
            if (panelNetwork) {
                canServer->AddNetwork(panelNetwork.get());
            }
            ServeCanNetworks(*canServer, line, panelNetwork != nullptr);
        } else {
            canServer->AttachNetwork(0, &can.SensorNetwork());
            if (panelNetwork) {
                canServer->AttachNetwork(1, panelNetwork.get());
            }
        }
        // The Ethernet port: the MAC model on slirp's wire.
        sim::ReplacedFile phyFile(line.board_dir + "/phy");
        sim::Emac emac(&uic);
        WatchPhy(emac.GetPhy(), phyFile);
        emac.Attach();
        emac.SetSchedule([](std::function<void()> fn) { kernel::PostAndServe(std::move(fn)); });
        net::SlirpWire wire;
        void* ram = nullptr;
        net::WireConfig wireConfig;
        ChooseNetworkAddresses(board.Env().Get("IPADD"), board.Env().Get("NETMASK"),
                               board.Env().Get("GIPADD"), &wireConfig.address, &wireConfig.mask,
                               &wireConfig.hostAlias);
        wireConfig.portOffset = line.port_offset;
        wireConfig.allowNetwork = line.allow_network;
        wireConfig.log = [](const std::string& text) {
            host_console_write(text.data(), text.size());
        };
        emac.SetSink([&wire](const uint8_t* frame, size_t length) { wire.Send(frame, length); });
        emac.SetPause([&wire](bool paused) { wire.Pause(paused); });
        wire.Start(wireConfig,
                   [&emac](const uint8_t* frame, size_t length) { emac.Offer(frame, length); });
        // On a modem's LAN (192.168.13.0/24) the cellular router's telnet port is a device inside
        // slirp, carried to a simulator on 127.0.0.1:(2332 + offset).
        if ((CModemTask::kModemAddress & wireConfig.mask) ==
            (wireConfig.address & wireConfig.mask)) {
            wire.AddGuestForward(CModemTask::kModemAddress, CModemTask::kModemPort,
                                 net::ShiftedPort(CModemTask::kModemPort));
        }
        {
            std::unique_ptr<Wiring> wiring = MakeWiring();
            System system(wiring->hooks);
            system.Main(argc, argv);

            kernel::Options options;
            options.clock = kernel::ClockMode::kRealTime;
            options.time_scale = line.time_scale;
            // Firmware threads as fibers on the clock's host thread, which carries the name of
            // the one it runs: a hand-off is a stack switch, and an idle board wakes one host
            // thread per deadline instead of the clock and the thread it readies.
            options.threads = kernel::ThreadModel::kFibers;
            auto k = std::make_unique<kernel::Kernel>(options);
            // Without a poll the signals are taken by a thread that sleeps until one comes.
            std::optional<kernel::SignalStop> onSignal;
            if (pollStop == nullptr) {
                onSignal.emplace(*k);
            }
            k->Start([&](void* memory) {
                ram = memory;
                hw::MapMemory(kRamBusBase, memory, uint32_t(k->free_memory_size()));
                monitor::BindKernel(&board);
                InstallExternalInterruptVector();
                InstallEthernetInterruptHandlers();
                tx_timer_create(&g_uartClock, "uart line clock", &UartClockTick,
                                reinterpret_cast<ULONG_PTR>(&serial), 1, 1, TX_AUTO_ACTIVATE);
                tx_timer_create(&g_canClock, "can network clock", &CanClockTick,
                                reinterpret_cast<ULONG_PTR>(&canClock), 1, 1, TX_AUTO_ACTIVATE);
                tx_application_define(memory);
            });
            if (onSignal) {
                k->WaitForStop();
                if (onSignal->signal() != 0) {
                    stop.store(true);
                }
            } else {
                while (!k->StopRequested() && !stop.load()) {
                    pollStop(stop);
                }
            }
            k->Stop();
            wire.Stop();
            // Firmware threads may still run until the kernel ends them: the monitor is unbound
            // only once they are gone.
            k.reset();
            serial.Halt();
            monitor::UnbindKernel(&board);
            uic.SetAssertHook(nullptr);
            board.SetEpldLoadHook(nullptr);
        }
        canDevices->Detach();
        canServer->DetachNetworks();
        sim::BoardPhotocell().WatchFile("");
        EmacResetDriver();
        net::EndOfBoot();
        NetworkEndOfBoot();
        hw::UnmapMemory(ram);
        timer_scheduler_tx_rtos::Reset();
        ResetInterruptState();
        EndOfBoot();
        if (stop.load() || board.Cause() == monitor::RestartCause::None) {
            // A stop asked for from outside is a shutdown, not a start that failed: clear the
            // boot counter as a commanded restart does, so that quick stops never discard the
            // journal.
            board.Nvram().SetReg(kBootCounterIndex,
                                 uint8_t(board.Nvram().BootCounterByte() & 0xF0));
            return BoardEnd::kStopped;
        }
        previousCause = board.Cause();
        std::fflush(stdout);
    }
}
