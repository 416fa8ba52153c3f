/*
 * Parses one line of the CAN console into a CanCommand and turns a device's fault back into the
 * text that command takes. SplitWords breaks the line into words, the first word picks the verb,
 * and the helpers here and in can_frame_text read the rest. The fault table kFaults serves both
 * directions: ParseFault reads a fault name and its number through it, and CanFaultText writes
 * them back the same way.
 */
#include "platform/sim/can_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/sim/can_frame_text.h"

namespace sim {

namespace {

using Fault = CanTestNode::Fault;

// One fault as the console spells it, with the range its number must fall in and whether that
// number is a hexadecimal CAN identifier.
struct FaultName {
    const char* name;
    Fault fault;
    uint32_t low;  // parameter range; low > high: none taken
    uint32_t high;
    bool hex;
};

// Entries with low 1 and high 0 take no number; for wrong-id the range is not checked here, since
// ParseCanId reads that number.
constexpr FaultName kFaults[] = {
    {"none", Fault::kNone, 1, 0, false},
    {"silent", Fault::kSilent, 1, 0, false},
    {"unplugged", Fault::kUnplugged, 1, 0, false},
    {"ident-only", Fault::kIdentificationOnly, 1, 0, false},
    {"late", Fault::kLate, 1, kMaxLateTicks, false},
    {"wrong-id", Fault::kWrongReplyId, 0, kMaxCanId, true},
    {"long-dlc", Fault::kLongDlc, 9, 15, false},
    {"duplicates", Fault::kDuplicates, 1, kMaxRepeats, false},
    {"babbling", Fault::kBabbling, 1, kMaxRepeats, false},
};

// Reads plain decimal digits only, with no sign or spaces; leading zeros pass, so "007" gives 7.
bool ParseDecimal(const std::string& text, uint32_t low, uint32_t high, uint32_t* out) {
    // Ten digits at most fit in the 64-bit accumulator, so the range check below sees the true
    // value, never a wrapped one.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + uint64_t(c - '0');
    }
    if (value < low || value > high) {
        return false;
    }
    *out = uint32_t(value);
    return true;
}

// Expects at least three words (the caller checks), with the fault name in words[2] and its
// number, if any, in words[3].
bool ParseFault(const std::vector<std::string>& words, CanCommand* command, std::string* error) {
    for (const FaultName& f : kFaults) {
        if (words[2] != f.name) {
            continue;
        }
        const bool takes = f.low <= f.high;
        // The count must be exact: "late" needs "fault ID late N", while "silent 3" is refused.
        if (words.size() != (takes ? 4u : 3u)) {
            *error = takes ? std::string(f.name) + " takes a number"
                           : std::string(f.name) + " takes nothing more";
            return false;
        }
        // Faults without a number leave the parameter at 0.
        uint32_t parameter = 0;
        // For example, "long-dlc 8" fails because 8 is below 9, and the error reads "long-dlc:
        // 9..15".
        if (takes && !(f.hex ? ParseCanId(words[3], &parameter)
                             : ParseDecimal(words[3], f.low, f.high, &parameter))) {
            *error = std::string(f.name) + ": " +
                     (f.hex ? "a hexadecimal identifier"
                            : std::to_string(f.low) + ".." + std::to_string(f.high));
            return false;
        }
        command->fault = f.fault;
        command->faultParameter = parameter;
        return true;
    }
    *error =
        "faults: none, silent, unplugged, ident-only, late N, wrong-id ID, long-dlc N, "
        "duplicates N, babbling N";
    return false;
}

// Reads the device id from words[at] into command->id; a missing word gets the same error as a
// malformed one.
bool ParseId(const std::vector<std::string>& words, size_t at, CanCommand* command,
             std::string* error) {
    if (words.size() <= at || !ParseCanId(words[at], &command->id)) {
        *error = "a device id (hexadecimal)";
        return false;
    }
    return true;
}

}  // namespace

// The command is built in a local and moved into *command only on success, so a failed parse
// leaves *command untouched and sets *error.
bool ParseCanCommand(const std::string& line, const std::vector<std::string>& networks,
                     CanCommand* command, std::string* error) {
    const std::vector<std::string> words = SplitWords(line);
    CanCommand parsed;
    if (words.empty()) {
        *error = "empty line (help lists the commands)";
        return false;
    }
    const std::string& verb = words[0];
    if (verb == "devices" || verb == "help") {
        if (words.size() != 1) {
            *error = verb + " takes nothing more";
            return false;
        }
        parsed.verb = verb == "help" ? CanCommand::Verb::kHelp : CanCommand::Verb::kDevices;
    } else if (verb == "set") {
        parsed.verb = CanCommand::Verb::kSet;
        // ParseCanSettings reads KEY=VALUE words from index 2; set still needs at least one of
        // them.
        if (!ParseId(words, 1, &parsed, error) ||
            !ParseCanSettings(words, 2, &parsed.settings, error)) {
            return false;
        }
        if (parsed.settings.empty()) {
            *error = "set ID KEY=VALUE...";
            return false;
        }
    } else if (verb == "fault") {
        parsed.verb = CanCommand::Verb::kFault;
        if (!ParseId(words, 1, &parsed, error)) {
            return false;
        }
        // Checked here so that ParseFault can index words[2] safely.
        if (words.size() < 3) {
            *error = "fault ID NAME [N]";
            return false;
        }
        if (!ParseFault(words, &parsed, error)) {
            return false;
        }
    } else if (verb == "send") {
        parsed.verb = CanCommand::Verb::kSend;
        if (words.size() != 3) {
            *error = "send NETWORK ID#DATA";
            return false;
        }
        parsed.network = words[1];
        // Only the networks the caller lists can be named, so a frame is never meant for an
        // unknown bus.
        if (std::find(networks.begin(), networks.end(), parsed.network) == networks.end()) {
            *error = "no such network";
            return false;
        }
        if (!ParseCanFrameText(words[2], &parsed.frame, error)) {
            return false;
        }
    } else if (verb == "add") {
        parsed.verb = CanCommand::Verb::kAdd;
        if (!ParseCanDeviceSpec(words, 1, networks, &parsed.device, error)) {
            return false;
        }
    } else if (verb == "remove") {
        parsed.verb = CanCommand::Verb::kRemove;
        if (!ParseId(words, 1, &parsed, error)) {
            return false;
        }
        // The id is checked before the word count, so "remove" with no id reports the id error.
        if (words.size() != 2) {
            *error = "remove ID";
            return false;
        }
    } else {
        *error = "unknown command (help lists them)";
        return false;
    }
    *command = std::move(parsed);
    return true;
}

// The inverse of ParseFault: for example, kLate with 5 gives "late 5", and kWrongReplyId with 0x1A
// gives "wrong-id 1A" in uppercase with no prefix. Faults that take no number ignore the
// parameter.
std::string CanFaultText(Fault fault, uint32_t parameter) {
    for (const FaultName& f : kFaults) {
        if (f.fault != fault) {
            continue;
        }
        if (f.low > f.high) {
            return f.name;
        }
        char number[16];
        std::snprintf(number, sizeof number, f.hex ? "%X" : "%u", unsigned(parameter));
        return std::string(f.name) + " " + number;
    }
    // A fault missing from the table is shown as "none".
    return "none";
}

// The text the help verb shows; it lists the verbs ParseCanCommand accepts.
const char* CanCommandHelp() {
    return "devices\n"
           "set ID KEY=VALUE...   (temp=N, light=N, a=N, b=N, ident=N, probe=ID; values N,\n"
           "                       step:S:V1,V2..,\n"
           "                       ramp:S:V1,V2.., photocell; a dcio board: version=4|5|6|mini,\n"
           "                       in=POINTS, wire=OUT>IN|OUT>!IN,..., wiredelay=TICKS,\n"
           "                       stuck=POINTS; POINTS: point 24+n in bit n)\n"
           "fault ID none|silent|unplugged|ident-only|late N|wrong-id ID|long-dlc N|duplicates N|"
           "babbling N\n"
           "send NETWORK ID#DATA\n"
           "add NETWORK KIND ID [KEY=VALUE...]   (KIND light, temperature, dcio or responder)\n"
           "remove ID\n";
}

}  // namespace sim
