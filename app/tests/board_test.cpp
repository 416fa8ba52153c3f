// Command-line checks; the board boots again after a restart or bite and a stop clears its counter.
#include "app/board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "app/command_line.h"
#include "app/tests/board_run_end.h"
#include "comm/ntcip_interface.h"
#include "ntcip/tests/snmp_request_builder.h"
#include "platform/kernel/kernel.h"
#include "platform/monitor/mon.h"
#include "platform/monitor/monitor.h"
#include "platform/sim/nvram.h"
#include "runtime/debug_print.h"

namespace board_test {
namespace {

// Three parts: a line with only the program name must give the defaults, a full line must give
// every value, and each bad line must give its own error.
TEST(CommandLine, OptionsAndTheirErrors) {
    struct Case {
        std::vector<const char*> args;
        std::string error;  // empty: accepted
    };
    // With no options, the board directory is "var/board", the port offset is 0 and the network
    // stays off.
    const CommandLine defaults = ParseCommandLine(1, std::vector<const char*>{"dmsc"}.data());
    EXPECT_EQ(defaults.board_dir, "var/board");
    EXPECT_EQ(defaults.port_offset, 0);
    EXPECT_FALSE(defaults.allow_network);

    // Both spellings are used: "--board-dir b" and "--time-scale 4" take the next argument, while
    // "--port-offset=10000" and "--frame-ring=12" carry it after the equals sign.
    std::vector<const char*> args = {
        "dmsc", "--board-dir",    "b", "--port-offset=10000", "--allow-network", "--time-scale",
        "4",    "--frame-ring=12"};
    const CommandLine line = ParseCommandLine(int(args.size()), args.data());
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.board_dir, "b");
    EXPECT_EQ(line.port_offset, 10000);
    EXPECT_TRUE(line.allow_network);
    EXPECT_EQ(line.time_scale, 4.0);
    EXPECT_EQ(line.frame_ring, 12u);

    // -1 and 60001 are refused with the same message as a non-number, and so are -2 and 1001 for
    // the frame ring; a missing value, an empty directory and a zero time scale each have their
    // own message.
    for (const Case& c : {
             Case{{"dmsc", "--port-offset", "x"}, "--port-offset needs a number"},
             Case{{"dmsc", "--port-offset", "-1"}, "--port-offset needs a number"},
             Case{{"dmsc", "--port-offset", "60001"}, "--port-offset needs a number"},
             Case{{"dmsc", "--port-offset"}, "--port-offset needs a value"},
             Case{{"dmsc", "--board-dir="}, "--board-dir needs a directory"},
             Case{{"dmsc", "--time-scale", "0"}, "--time-scale needs a positive number"},
             Case{{"dmsc", "--frame-ring", "1001"}, "--frame-ring needs a number"},
             Case{{"dmsc", "--frame-ring", "-2"}, "--frame-ring needs a number"},
         }) {
        const CommandLine bad = ParseCommandLine(int(c.args.size()), c.args.data());
        // rfind(c.error, 0) == 0 only checks that the error starts with the expected text, so the
        // parser may add detail after it.
        EXPECT_EQ(bad.error.rfind(c.error, 0), 0u) << c.args[1] << ": " << bad.error;
    }
}

// Console text from the board's threads builds up in g_text under g_textLock; g_textGrew wakes
// both the test's waits and the board's stop poll.
std::mutex g_textLock;
std::condition_variable g_textGrew;
std::string g_text;

// The notify comes after the lock is released, so a woken waiter does not block at once on the
// mutex.
void Capture(const char* text) {
    {
        std::lock_guard<std::mutex> lock(g_textLock);
        g_text += text;
    }
    g_textGrew.notify_all();
}

// The caller must hold g_textLock. The search resumes at at + 1, so overlapping matches count:
// "aa" in "aaa" gives 2.
size_t CountLocked(const std::string& what) {
    size_t n = 0;
    for (size_t at = g_text.find(what); at != std::string::npos; at = g_text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

size_t Count(const std::string& what) {
    std::lock_guard<std::mutex> lock(g_textLock);
    return CountLocked(what);
}

// Waits (at most 60 s) until the console has printed `what` `count` times.
bool WaitFor(const std::string& what, size_t count) {
    // The predicate is checked again on every wake. On timeout the call returns false, so
    // ASSERT_TRUE fails the test instead of leaving it hanging.
    std::unique_lock<std::mutex> lock(g_textLock);
    return g_textGrew.wait_for(lock, std::chrono::seconds(60),
                               [&] { return CountLocked(what) >= count; });
}

// The board's stop poll: returns at the next console line (a restart prints), at the latest
// after 200 ms, as the executable's signal wait does.
void AwaitConsole(std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(g_textLock);
    // Any growth past this size ends the wait, whatever the new text is.
    const size_t before = g_text.size();
    g_textGrew.wait_for(lock, std::chrono::milliseconds(200),
                        [&] { return stop.load() || g_text.size() != before; });
}

// A board restart ends the boot and the controller boots again from the same directory.
TEST(Board, RestartAndWatchdogBiteBootAgain) {
    // The directory is unique to each process and is wiped first, so no flash or journal from an
    // earlier run carries over.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("dmsc_board_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    g_text.clear();
    DebugSetSink(&Capture);
    // The boot monitor's own lines too.
    kernel::SetConsoleCapture([](std::string_view text) { Capture(std::string(text).c_str()); });
    CommandLine line;
    // The "nested" level does not exist yet; the check on flash.bin at the end shows the run
    // created it.
    line.board_dir = (dir / "nested").string();
    line.time_scale = 20;
    std::atomic<bool> stop{false};
    BoardEnd end = BoardEnd::kFailed;
    // end and line are captured by reference, so they must outlive the join.
    std::thread runner([&] { end = RunBoard(line, 0, nullptr, stop, &AwaitConsole); });
    // runEnd is declared after runner, so it is destroyed first and joins a thread left running by
    // a failed ASSERT before std::thread's destructor sees it joinable.
    app_test::BoardRunEnd runEnd(stop, runner, [] { g_textGrew.notify_all(); });

    // g_text builds up across boots, so the banner count rises to 1, 2 and 3 over the three boots.
    ASSERT_TRUE(WaitFor("Launching Thread(s)", 1));
    // Posting to the kernel runs the restart on the board's own thread, not on the test thread.
    kernel::Post([] { mon_restart(0); });
    ASSERT_TRUE(WaitFor("Launching Thread(s)", 2));
    EXPECT_EQ(Count("System Restart by Watchdog"), 0u) << "a commanded restart";
    kernel::Post([] { monitor::Monitor::Active()->Reset(monitor::RestartCause::Watchdog, 0); });
    ASSERT_TRUE(WaitFor("Launching Thread(s)", 3));
    // The first boot, the restart and the bite each print the boot banner once.
    EXPECT_EQ(Count("Booting PX40317"), 3u);
    EXPECT_EQ(Count("System Restart by Watchdog\n"), 1u) << "the boot after the bite says why";
    // Stopping and joining here lets end be checked; runEnd then finds the thread not joinable and
    // does nothing.
    stop.store(true);
    g_textGrew.notify_all();
    runner.join();
    EXPECT_EQ(end, BoardEnd::kStopped);
    EXPECT_TRUE(std::filesystem::exists(dir / "nested" / "flash.bin"));
    kernel::SetConsoleCapture(nullptr);
    DebugSetSink(nullptr);
    std::filesystem::remove_all(dir);
}

// The controller creates its interfaces' agents with the system and snmp groups served; the
// link stand-in of ethernet_udp is handed the response.
TEST(Board, StartsTheSnmpAgent) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("dmsc_snmp_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    g_text.clear();
    DebugSetSink(&Capture);
    CommandLine line;
    line.board_dir = dir.string();
    line.time_scale = 20;
    std::atomic<bool> stop{false};
    std::thread runner([&] { RunBoard(line, 0, nullptr, stop, &AwaitConsole); });
    app_test::BoardRunEnd runEnd(stop, runner, [] { g_textGrew.notify_all(); });
    ASSERT_TRUE(WaitFor("Launching Thread(s)", 1));

    // sysDescr.0 with the factory administrator community.
    static const snmp_test::Bytes request = [] {
        snmp_test::Varbind sys_descr;
        sys_descr.name = {1, 3, 6, 1, 2, 1, 1, 1, 0};
        return snmp_test::Request(0, "quartermaster", kSnmpGetRequest, {sys_descr});
    }();
    // The posted lambdas capture nothing, so the result goes through a static; -1 means the lambda
    // has not run yet.
    static std::atomic<int> answered{-1};
    kernel::Post([] {
        const uint8_t row = FindPortByName("ethernet_udp");
        // With no ethernet_udp port, 0 is stored so the wait below ends and the check on 1 fails.
        if (row == CNTCIP::kNoRow) {
            answered = 0;
            return;
        }
        CNTCIP* interface = CNTCIP::Row(row).interface;
        // The response is counted by the change in framesSent across the call, which assumes the
        // agent answers within SnmpMessageReceive.
        const uint32_t before = interface->ethernet.counters.framesSent;
        SnmpMessageReceive(&interface->agent, request.data(),
                           static_cast<uint32_t>(request.size()));
        answered = static_cast<int>(interface->ethernet.counters.framesSent - before);
    });
    // 12000 polls of 5 ms each give the kernel up to 60 s to run the lambda.
    for (int i = 0; i < 12000 && answered.load() < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(answered.load(), 1) << "one response handed to the driver";
    // There is no notify here; AwaitConsole's 200 ms timeout lets the board see the stop.
    stop.store(true);
    runner.join();
    DebugSetSink(nullptr);
    std::filesystem::remove_all(dir);
}

// A stop from outside (SIGINT, SIGTERM) is a shutdown: it does not count as a start that never
// reached 30 s, so quick stops in a row never discard the journal.
TEST(Board, StopClearsTheBootCounter) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("dmsc_stop_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    DebugSetSink(&Capture);
    CommandLine line;
    line.board_dir = dir.string();
    // All three runs share one directory, so each run finds the NVRAM that the one before it left.
    for (int run = 1; run <= 3; ++run) {
        g_text.clear();
        std::atomic<bool> stop{false};
        BoardEnd end = BoardEnd::kFailed;
        std::thread runner([&] { end = RunBoard(line, 0, nullptr, stop, &AwaitConsole); });
        app_test::BoardRunEnd runEnd(stop, runner, [] { g_textGrew.notify_all(); });
        ASSERT_TRUE(WaitFor("Launching Thread(s)", 1)) << run;
        // The boot counter's low nibble is read while the board is still running, before the stop
        // clears it.
        const uint8_t counted = monitor::Monitor::Active()->Nvram().BootCounterByte() & 0x0F;
        stop.store(true);
        g_textGrew.notify_all();
        // The join comes before the NVRAM is opened again, so the board has already closed it.
        runner.join();
        EXPECT_EQ(end, BoardEnd::kStopped);
        // The first run found no journal; the later ones count their start until the stop.
        EXPECT_EQ(counted, run == 1 ? 0 : 1) << run;
        sim::Nvram nvram;
        ASSERT_TRUE(nvram.Open(dir.string()));
        EXPECT_EQ(nvram.BootCounterByte() & 0x0F, 0) << run;
        nvram.Close();
    }
    // g_text is cleared at the start of each run, so this count only covers the third run's
    // output.
    EXPECT_EQ(Count(" - Loading off nv1.dat"), 1u) << "the journal is still there";
    DebugSetSink(nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace board_test
