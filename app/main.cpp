// The controller executable: the board console on standard output; SIGINT or SIGTERM stops it.
// --help prints the options; a line that cannot be used is refused with status 2.

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdio>

#include "app/board.h"
#include "app/command_line.h"

namespace {

sigset_t g_stopSignals;

void PollStop(std::atomic<bool>& stop) {
    const timespec wait{0, 200'000'000};
    const int signal = sigtimedwait(&g_stopSignals, nullptr, &wait);
    if (signal == SIGINT || signal == SIGTERM) {
        stop.store(true);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (line.help) {
        std::fputs(CommandLineHelp().c_str(), stdout);
        return 0;
    }
    if (!line.error.empty()) {
        // Nothing is started or created on a line that cannot be used.
        std::fprintf(stderr, "dmsc: %s\n'dmsc --help' lists the options.\n", line.error.c_str());
        return 2;
    }
    // Signals are taken by this thread only; kernel threads inherit the mask.
    sigemptyset(&g_stopSignals);
    sigaddset(&g_stopSignals, SIGINT);
    sigaddset(&g_stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &g_stopSignals, nullptr);

    std::atomic<bool> stop{false};
    const BoardEnd end = RunBoard(line, argc, argv, stop, &PollStop);
    std::fflush(stdout);
    return end == BoardEnd::kStopped ? 0 : 1;
}
