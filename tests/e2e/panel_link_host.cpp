// A small board for the panel end-to-end tests: UART 1 with its far end from the command line
// (the simulated panel with BOARD/panel.sock and BOARD/panel/latest.png, a pty or tcp:PORT),
// the front-panel serial driver at 19200 baud and the panel device on the real-time kernel. A
// firmware thread draws a test screen, asks the panel for its revisions, and then twice a
// second shows on row 7 what the panel sent last (a keypad key, a report, a keyboard block).
// Prints "panel link host ready" with the far end's lines once the screen is drawn.
//
//   panel_link_host --board-dir DIR [--uart1 panel|pty|tcp:PORT]

#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "comm/drivers/q2_serial_driver.h"
#include "panel/link/lcd.h"
#include "panel/link/panel_device_owner.h"
#include "platform/kernel/kernel.h"
#include "platform/monitor/kernel_binding.h"
#include "platform/monitor/monitor.h"
#include "platform/sim/panel_station.h"
#include "platform/sim/panel_uart_end.h"
#include "platform/sim/serial_ports.h"
#include "platform/sim/uic.h"
#include "runtime/interrupts.h"

namespace {

class Owner : public PanelDeviceOwner {
public:
    uint8_t PanelResetCountdown() const override { return 0; }
    void OnPanelWriteDropped() override {}
};

CQ2SerialDriver g_port;
CLCD g_lcd;
Owner g_owner;
TX_THREAD g_thread;
TX_TIMER g_lineClock;
alignas(16) uint8_t g_stack[16384];
TX_EVENT_FLAGS_GROUP g_drawn;

// A 32 x 16 checkerboard of 4 x 4 squares.
void DrawTestScreen() {
    g_lcd.BacklightOn(10);
    g_lcd.ClearScreen();
    g_lcd.PrintLine(1, CLCD::kCentred, "PANEL LINK TEST");
    g_lcd.PrintAt(3, 2,
                  "Caf\xE9 \xC7"
                  "a \xC0 la carte");
    g_lcd.DrawPadlockIcon();
    g_lcd.DrawLinkIcon();
    g_lcd.DrawLevelIcon(1);
    uint8_t board[4 * 16];
    for (int y = 0; y < 16; ++y) {
        for (int b = 0; b < 4; ++b) {
            board[y * 4 + b] = ((y / 4) % 2) == 0 ? 0xF0 : 0x0F;
        }
    }
    g_lcd.Bitmap(200, 40, 32, 16, board);
    g_lcd.PrintLine(8, CLCD::kLeft, "READY");
}

void Entry(ULONG_PTR) {
    g_lcd.Open(&g_port, &g_owner);
    DrawTestScreen();
    g_lcd.StartProbe();
    g_lcd.RevisionProbe();
    tx_event_flags_set(&g_drawn, 1, TX_OR);
    int state = 0;  // 0 idle, 1 after 0xFF, 2 keyboard state byte, 3 scan codes
    int reports = 0;
    unsigned codes = 0;
    for (;;) {
        tx_thread_sleep(50);
        uint32_t value = 0;
        while (g_port.GetChar(&value) == 1) {
            const uint8_t byte = uint8_t(value);
            if (state == 2) {
                state = 3;
            } else if (state == 3) {
                if (byte == 0xED) {
                    g_lcd.PrintLinePadded(7, CLCD::kLeft, "KBD %u", codes);
                    state = 0;
                } else {
                    ++codes;
                }
            } else if (state == 1) {
                state = 0;
                if ((byte & 0xF0) == 0xA0) {
                    // The first report gives the first revision, later ones the second.
                    (reports++ == 0 ? g_lcd.SetFirstRevision(byte & 0x0F)
                                    : g_lcd.SetSecondRevision(byte & 0x0F));
                } else if (byte == 0xBD) {
                    state = 2;
                    codes = 0;
                } else {
                    g_lcd.PrintLinePadded(7, CLCD::kLeft, "REPORT %02X", byte);
                }
            } else if (byte == 0xFF) {
                state = 1;
            } else if (byte < 16) {
                g_lcd.PrintLinePadded(7, CLCD::kLeft, "KEY %u", byte);
            }
        }
    }
}

void LineTick(ULONG_PTR ports) {
    reinterpret_cast<sim::SerialPorts*>(ports)->Tick();
}

}  // namespace

int main(int argc, char** argv) {
    std::string boardDir;
    std::string end = "panel";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--board-dir") == 0) {
            boardDir = argv[i + 1];
        } else if (std::strcmp(argv[i], "--uart1") == 0) {
            end = argv[i + 1];
        } else {
            boardDir.clear();
            break;
        }
    }
    sim::UartEndSpec specs[sim::SerialPorts::kPorts];
    specs[0].kind = sim::UartEndSpec::Kind::kNone;
    if (boardDir.empty() || !sim::ParseUartEndSpec(end, &specs[1])) {
        std::fprintf(stderr, "usage: %s --board-dir DIR [--uart1 panel|pty|tcp:PORT]\n", argv[0]);
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    monitor::MonitorConfig config;
    config.boardDir = boardDir;
    monitor::Monitor board(config);
    if (!board.Boot()) {
        std::fprintf(stderr, "cannot boot the board in %s\n", boardDir.c_str());
        return 1;
    }
    std::string log;
    std::string error;
    std::unique_ptr<sim::PanelStation> panel;
    if (specs[1].kind == sim::UartEndSpec::Kind::kPanel) {
        panel = std::make_unique<sim::PanelStation>();
        if (!panel->Start(boardDir + "/panel.sock", boardDir + "/panel", &log, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    sim::Uic uic;
    uic.Attach();
    uic.SetAssertHook([] { kernel::RaiseInterrupt(kExternalInterruptLine); });
    sim::SerialPorts ports;
    if (!ports.Open(boardDir, specs, 0, true, &log, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The line clock ticks all along here: no request needed.
    ports.Boot(&uic, nullptr);
    std::unique_ptr<sim::PanelUartEnd> panelEnd;
    if (panel) {
        panelEnd = std::make_unique<sim::PanelUartEnd>(ports.Uart(1), panel->Model());
    }
    kernel::Options options;
    options.clock = kernel::ClockMode::kRealTime;
    {
        kernel::Kernel k(options);
        k.Start([&](void*) {
            monitor::BindKernel(&board);
            InstallExternalInterruptVector();
            tx_timer_create(&g_lineClock, "line clock", &LineTick,
                            reinterpret_cast<ULONG_PTR>(&ports), 1, 1, TX_AUTO_ACTIVATE);
            tx_event_flags_create(&g_drawn, "drawn");
            g_port.Open(1, 19200, 8, 0x3121, 0, 4000);
            tx_thread_create(&g_thread, "panel test screen", &Entry, 0, g_stack, sizeof g_stack, 5,
                             5, TX_NO_TIME_SLICE, TX_AUTO_START);
        });
        for (ULONG actual = 0; actual == 0 && !k.StopRequested();) {
            tx_event_flags_get(&g_drawn, 1, TX_OR, &actual, TX_NO_WAIT);
            const timespec wait{0, 20'000'000};
            nanosleep(&wait, nullptr);
        }
        std::printf("panel link host ready\n%s", log.c_str());
        std::fflush(stdout);
        while (!k.StopRequested()) {
            const timespec wait{0, 200'000'000};
            const int signal = sigtimedwait(&stopSignals, nullptr, &wait);
            if (signal == SIGINT || signal == SIGTERM) {
                k.Stop();
            }
        }
        monitor::UnbindKernel(&board);
    }
    panelEnd.reset();
    ports.Halt();
    uic.SetAssertHook(nullptr);
    ResetInterruptState();
    return 0;
}
