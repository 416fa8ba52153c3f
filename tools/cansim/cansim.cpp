// cansim BOARD COMMAND...: drives the simulated CAN devices of a running dmsc through the
// control socket can.sock in its board directory (the commands: cansim BOARD help). Without a
// running dmsc, add and remove edit the board's can-devices file, which dmsc reads at start.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/sim/board_can.h"
#include "platform/sim/can_devices.h"
#include "platform/sim/control_socket_client.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: cansim BOARD COMMAND...\n"
                 "  devices | set ID KEY=VALUE... | fault ID NAME [N] | send NETWORK ID#DATA\n"
                 "  add NETWORK KIND ID [KEY=VALUE...] | remove ID | help\n");
}

// Prints the reply's data lines, then "ok" (exit status 0) or the error on standard error (1).
int Print(const std::vector<std::string>& data, bool ok, const std::string& error) {
    for (const std::string& line : data) {
        std::printf("%s\n", line.c_str());
    }
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("ok\n");
    return 0;
}

// add and remove on the list file of a board whose controller is not running.
int EditOffline(const std::string& board, const std::string& command) {
    sim::CanDevices devices({sim::BoardCan::kSensorNetwork}, board + "/can-devices", "");
    std::vector<std::string> problems;
    devices.Load(&problems);
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "%s\n", problem.c_str());
    }
    const std::string reply = devices.Execute(command);
    if (reply.rfind("ok", 0) == 0) {
        std::printf("(no controller running: %s/can-devices edited)\nok\n", board.c_str());
        return 0;
    }
    std::fprintf(stderr, "%s", reply.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        Usage();
        return 2;
    }
    const std::string board = argv[1];
    std::string command;
    for (int i = 2; i < argc; ++i) {
        command += (i == 2 ? "" : " ") + std::string(argv[i]);
    }
    sim::ControlSocketClient client;
    if (!client.Connect(board + "/can.sock")) {
        const std::string verb = argv[2];
        if (verb == "add" || verb == "remove") {
            return EditOffline(board, command);
        }
        std::fprintf(stderr, "cansim: no controller answers on %s/can.sock\n", board.c_str());
        return 1;
    }
    std::vector<std::string> data;
    std::string error;
    const bool ok = client.Ask(command, &data, &error);
    return Print(data, ok, error);
}
