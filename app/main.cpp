// The controller executable: the board console on standard output; SIGINT or SIGTERM stops it.
// --help prints the options; a line that cannot be used is refused with status 2.

#include <signal.h>

#include <atomic>
#include <cstdio>

#include "app/board.h"
#include "app/command_line.h"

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
    // Blocked in every thread (they inherit the mask) from here on: a signal that comes between
    // two boots waits for the next boot's waiter.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::atomic<bool> stop{false};
    const BoardEnd end = RunBoard(line, argc, argv, stop, nullptr);
    std::fflush(stdout);
    return end == BoardEnd::kStopped ? 0 : 1;
}
