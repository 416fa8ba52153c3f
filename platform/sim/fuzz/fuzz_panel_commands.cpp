// Any line as a command on the simulated panel's control socket: a reply that ends in "ok" or an
// error line, never a crash. (Commands that wait or write files are left out.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sim/panel_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos &&
        (line.compare(start, 4, "wait") == 0 || line.compare(start, 4, "snap") == 0)) {
        return 0;
    }
    static sim::PanelModel model;
    static sim::PanelCommands commands(model, "/nonexistent");
    const std::string reply = commands.Execute(line);
    const bool ok = reply.size() >= 3 && reply.compare(reply.size() - 3, 3, "ok\n") == 0;
    const size_t last = reply.rfind('\n', reply.size() >= 2 ? reply.size() - 2 : 0);
    const std::string final = reply.substr(last == std::string::npos ? 0 : last + 1);
    if (!ok && final.rfind("error: ", 0) != 0) {
        std::abort();
    }
    // What the panel would send is bounded, and taken so that it does not pile up.
    uint8_t out[4096];
    while (model.TakeOutput(out, sizeof out) != 0) {
    }
    return 0;
}
