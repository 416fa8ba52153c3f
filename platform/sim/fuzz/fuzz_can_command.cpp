// Any line as a command of the board's CAN control socket, and any text as the can-devices
// list: a reply that ends in "ok" or an error line, devices within their bound, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sim/can_device_list.h"
#include "platform/sim/can_devices.h"
#include "platform/sim/can_network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static sim::CanNetwork network("sensor");
    static sim::CanDevices devices({"sensor"}, "", "");
    static bool attached = false;
    if (!attached) {
        std::vector<std::string> problems;
        devices.Load(&problems);
        devices.Attach(&network, 0);
        attached = true;
    }
    // Each line of the input a command; the network moves between them.
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string reply = devices.Execute(text.substr(at, end - at));
        const bool ok = reply.size() >= 3 && reply.compare(reply.size() - 3, 3, "ok\n") == 0;
        if (!ok && reply.rfind("error: ", 0) != 0) {
            std::abort();
        }
        if (devices.Count() > sim::kMaxCanDevices) {
            std::abort();
        }
        network.Tick();
        at = end + 1;
    }
    std::vector<std::string> problems;
    if (sim::ParseCanDeviceList(text, {"sensor"}, &problems).size() > sim::kMaxCanDevices) {
        std::abort();
    }
    return 0;
}
