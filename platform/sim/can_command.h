#pragma once
// The commands of the board's CAN control socket ("can.sock" in the board directory; the tool
// cansim sends them), one line each:
//
//   devices                     every device: network, kind, id, settings, fault, counts
//   set ID KEY=VALUE...         a device's readings (temp=83, light=150, a=.., b=.., ident=..)
//   fault ID NAME [N]           none, silent, unplugged, ident-only, late N (ticks),
//                               wrong-id ID, long-dlc N (9-15), duplicates N, babbling N
//   send NETWORK ID#DATA        a frame on the network, as cansend writes it
//   add NETWORK KIND ID [KEY=VALUE...]   a new device (the list file is rewritten)
//   remove ID                   a device taken away (the list file is rewritten)
//   help
//
// A reply is zero or more data lines starting with '=', then "ok" or "error: why".

#include <cstdint>
#include <string>

#include "platform/sim/can_device_list.h"
#include "platform/sim/can_frame.h"
#include "platform/sim/can_test_node.h"

namespace sim {

struct CanCommand {
    enum class Verb { kDevices, kSet, kFault, kSend, kAdd, kRemove, kHelp };
    Verb verb = Verb::kHelp;
    uint32_t id = 0;
    CanSettings settings;  // set
    CanTestNode::Fault fault = CanTestNode::Fault::kNone;
    uint32_t faultParameter = 0;
    std::string network;   // send
    CanFrame frame;        // send
    CanDeviceSpec device;  // add
};

inline constexpr uint32_t kMaxLateTicks = 100000;
inline constexpr uint32_t kMaxRepeats = 100;

// False (why in error) for a line that is no command; networks are the names `send` and `add`
// take.
bool ParseCanCommand(const std::string& line, const std::vector<std::string>& networks,
                     CanCommand* command, std::string* error);
// The fault's name and parameter as `fault` takes them ("late 30", "silent").
std::string CanFaultText(CanTestNode::Fault fault, uint32_t parameter);
// The help text's lines.
const char* CanCommandHelp();

}  // namespace sim
