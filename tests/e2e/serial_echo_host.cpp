// A small board for the serial end-to-end test: UART 0 with its far end from the command line
// (pty or tcp:PORT), driven at 115200 baud on the real-time kernel by the serial driver; a
// firmware thread echoes every byte it receives. Prints "serial echo host: PATH" once ready.
//
//   serial_echo_host --board-dir DIR [--uart0 pty|tcp:PORT]

#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "comm/drivers/q2_serial_driver.h"
#include "platform/kernel/kernel.h"
#include "platform/monitor/kernel_binding.h"
#include "platform/monitor/monitor.h"
#include "platform/sim/serial_ports.h"
#include "platform/sim/uic.h"
#include "runtime/interrupts.h"

namespace {

// The serial driver that the kernel start-up lambda opens and that the echo thread then reads from
// and writes to.
CQ2SerialDriver g_driver;
// Bit 1 is set by Received and cleared by the echo thread when it wakes, so several receptions
// before the thread runs collapse into one wake-up.
TX_EVENT_FLAGS_GROUP g_received;
TX_THREAD g_echo;
TX_TIMER g_lineClock;
// A static stack for the echo thread, handed to tx_thread_create together with its size.
alignas(16) uint8_t g_echoStack[8192];

// The driver's receive callback ignores its two arguments and only raises the flag, so the bytes
// are read in the echo thread rather than inside the callback.
void Received(uintptr_t, uintptr_t) {
    tx_event_flags_set(&g_received, 1, TX_OR);
}

void EchoEntry(ULONG_PTR) {
    for (;;) {
        ULONG actual = 0;
        // TX_OR_CLEAR clears bit 1 as the wait returns, so the next wait blocks until Received
        // runs again.
        tx_event_flags_get(&g_received, 1, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER);
        uint32_t value = 0;
        // This drains every byte that is waiting, so one wake-up handles a burst: three bytes
        // arriving together give a single wake and three PutChar calls.
        while (g_driver.GetChar(&value) == 1) {
            g_driver.PutChar(uint8_t(value));
        }
    }
}

// The timer callback gets the SerialPorts pointer through its ULONG_PTR argument and advances the
// simulated lines by one step per tick.
void LineTick(ULONG_PTR ports) {
    reinterpret_cast<sim::SerialPorts*>(ports)->Tick();
}

}  // namespace

int main(int argc, char** argv) {
    std::string boardDir;
    // One spec per port; port 1 gets no far end, and port 0 keeps its default unless --uart0
    // replaces it.
    sim::UartEndSpec specs[sim::SerialPorts::kPorts];
    specs[1].kind = sim::UartEndSpec::Kind::kNone;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--board-dir") == 0) {
            boardDir = argv[i + 1];
        } else if (std::strcmp(argv[i], "--uart0") != 0 ||
                   !sim::ParseUartEndSpec(argv[i + 1], &specs[0])) {
            // An unknown option or a spec that fails to parse clears boardDir, which sends the
            // program to the usage message below.
            boardDir.clear();
            break;
        }
    }
    if (boardDir.empty()) {
        std::fprintf(stderr, "usage: %s --board-dir DIR [--uart0 pty|tcp:PORT]\n", argv[0]);
        return 2;
    }
    // SIGINT and SIGTERM are blocked before any kernel thread exists, so threads created later
    // inherit the mask and the signals reach sigtimedwait below instead of ending the process.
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
    sim::Uic uic;
    uic.Attach();
    // Each assertion on the interrupt controller is raised on the kernel's external interrupt
    // line.
    uic.SetAssertHook([] { kernel::RaiseInterrupt(kExternalInterruptLine); });
    sim::SerialPorts ports;
    std::string log;
    std::string error;
    // On success, log holds the text printed after start-up as the ready line.
    if (!ports.Open(boardDir, specs, 0, true, &log, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The line clock ticks all along here: no request needed.
    ports.Boot(&uic, nullptr);
    // The real-time clock makes the one-tick line timer follow wall time.
    kernel::Options options;
    options.clock = kernel::ClockMode::kRealTime;
    {
        // The kernel lives only inside this block, so it is destroyed before ports.Halt and
        // ResetInterruptState run.
        kernel::Kernel k(options);
        // The order matters here: the vector is installed and the flag group created before the
        // driver opens and its callback is set, so Received never touches an uncreated group; the
        // echo thread is started last.
        k.Start([&](void*) {
            monitor::BindKernel(&board);
            InstallExternalInterruptVector();
            tx_timer_create(&g_lineClock, "line clock", &LineTick,
                            reinterpret_cast<ULONG_PTR>(&ports), 1, 1, TX_AUTO_ACTIVATE);
            tx_event_flags_create(&g_received, "received");
            g_driver.Open(0, 115200, 8, 0x3121, 0, 2000);
            g_driver.SetRxCallback(&Received, 0, 0);
            // Priority 5 with preemption threshold 5 and no time slice.
            tx_thread_create(&g_echo, "echo", &EchoEntry, 0, g_echoStack, sizeof g_echoStack, 5, 5,
                             TX_NO_TIME_SLICE, TX_AUTO_START);
        });
        // The format adds no newline, and the flush lets a test that reads stdout see the line at
        // once.
        std::printf("serial echo host: %s", log.c_str());
        std::fflush(stdout);
        // sigtimedwait returns after at most 200 ms, so a stop requested in any other way is also
        // noticed.
        while (!k.StopRequested()) {
            const timespec wait{0, 200'000'000};
            const int signal = sigtimedwait(&stopSignals, nullptr, &wait);
            if (signal == SIGINT || signal == SIGTERM) {
                k.Stop();
            }
        }
        // Unbinding happens while the kernel object still exists.
        monitor::UnbindKernel(&board);
    }
    // Once the kernel is gone, the ports halt and the hook is cleared, so nothing raises an
    // interrupt on a kernel that no longer exists.
    ports.Halt();
    uic.SetAssertHook(nullptr);
    ResetInterruptState();
    return 0;
}
