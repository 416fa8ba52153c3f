/*
 * Simulates the board's point levels and its frame protocol. Answer handles frames at the board's
 * own identifier: an output command goes through TakeOutputs, which applies the stuck mask and
 * records each change with its tick in history_. A configuration frame is kept and may set the
 * bank modes. Levels merges the driven outputs on output points with the inputs elsewhere, where
 * each wire sets its input from the output level wireDelay_ ticks earlier. FillData and Status
 * both read Levels.
 */
#include "platform/sim/dcio_board_model.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

constexpr size_t kMaxConfigurations = 64;
constexpr size_t kMaxHistory = 256;

// With base 0, strtoul takes decimal, 0x hex and leading-zero octal, so "010" is 8. A sign is
// refused up front, because strtoul would accept "-1" and negate it.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || v > max) {
        return false;
    }
    *value = v;
    return true;
}

bool ParsePoint(const std::string& text, unsigned* point) {
    unsigned long v = 0;
    // Only points 24-55 pass, the ones a 32-bit word covers.
    if (!ParseNumber(text, DcioBoardModel::kLastPoint, &v) || v < DcioBoardModel::kFirstPoint) {
        return false;
    }
    *point = unsigned(v);
    return true;
}

std::string HexWord(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

// Point 24 is bit 0 and point 55 is bit 31; the only points that reach this come from ParsePoint.
uint32_t Bit(unsigned point) {
    return 1u << (point - DcioBoardModel::kFirstPoint);
}

}  // namespace

DcioBoardModel::DcioBoardModel(uint32_t id) : CanDeviceModel(kKind, id) {
    std::string ignored;
    CanDeviceModel::Set("ident", std::to_string(kInitialVersion), &ignored);
}

uint32_t DcioBoardModel::OutputPoints() const {
    uint32_t points = 0;
    for (unsigned bank = 0; bank < 4; ++bank) {
        // Only a bank in mode FF counts as output. For example, modes F0 FF F0 F0 give 0x0000FF00,
        // which is points 32-39.
        if (banks_[bank] == 0xFF) {
            points |= 0xFFu << (8 * bank);
        }
    }
    return points;
}

uint32_t DcioBoardModel::OutputsAt(uint64_t tick) const {
    uint32_t levels = 0;
    for (const Change& change : history_) {
        // history_ is ordered by tick, so the last change at or before the tick wins. A tick
        // before the first change reads all points low.
        if (change.at > tick) {
            break;
        }
        levels = change.outputs;
    }
    return levels;
}

uint32_t DcioBoardModel::Levels(uint64_t now) const {
    const uint32_t outputPoints = OutputPoints();
    // The lagged tick is clamped at 0 so an early tick does not wrap.
    const uint32_t lagged = OutputsAt(now >= wireDelay_ ? now - wireDelay_ : 0);
    uint32_t inputs = inputs_;
    for (const Wire& wire : wires_) {
        // An inverted wire gives the opposite level, and a later wire to the same input overrides
        // an earlier one.
        const bool level = ((lagged & Bit(wire.output)) != 0) != wire.inverted;
        inputs = level ? inputs | Bit(wire.input) : inputs & ~Bit(wire.input);
    }
    // For example, outputs_ 0x100 on output points 0x0000FF00 with inputs 0x1 gives 0x101.
    return (outputs_ & outputPoints) | (inputs & ~outputPoints);
}

void DcioBoardModel::FillData(uint64_t now, uint8_t* data) {
    const uint32_t levels = Levels(now);
    for (unsigned n = 0; n < 4; ++n) {
        // Octets 3-6 carry points 24-55, lowest point first.
        data[3 + n] = uint8_t(levels >> (8 * n));
    }
    data[7] = 0;  // points 56-63: none
}

void DcioBoardModel::TakeOutputs(uint32_t wanted) {
    // Stuck points keep their previous level. With outputs_ 0x01, stuck_ 0x01 and wanted 0x02, the
    // result is 0x03.
    outputs_ = (wanted & ~stuck_) | (outputs_ & stuck_);
    // Several commands in one tick share one history entry holding the last levels.
    if (!history_.empty() && history_.back().at == Now()) {
        history_.back().outputs = outputs_;
    } else {
        history_.push_back({Now(), outputs_});
    }
    // What a wire's delay can still ask for stays.
    while (history_.size() > kMaxHistory ||
           (history_.size() > 1 && history_[1].at + wireDelay_ <= Now())) {
        // The front entry goes once the next entry is at least wireDelay_ old, because any lagged
        // lookup then stops at that next entry or later. The cap of 256 entries applies whatever
        // the delay.
        history_.pop_front();
    }
}

bool DcioBoardModel::Answer(const CanFrame& request, CanFrame* reply) {
    if (request.id != Id()) {
        return CanDeviceModel::Answer(request, reply);  // identification at its probe identifier
    }
    // A remote frame or an empty one gets no reply.
    if (request.remote || request.Length() == 0) {
        return false;
    }
    switch (request.data[0]) {
        case kOutputCommand: {
            uint32_t wanted = 0;
            // A short command leaves its missing octets at zero, so those points are driven low.
            for (unsigned n = 0; n < 4 && 3 + n < request.Length(); ++n) {
                wanted |= uint32_t(request.data[3 + n]) << (8 * n);
            }
            TakeOutputs(wanted);
            return false;
        }
        case kConfiguration: {
            if (configurations_.size() == kMaxConfigurations) {
                configurations_.erase(configurations_.begin());
            }
            configurations_.push_back(request);
            // The frame is always kept and acknowledged. The banks change only when all four mode
            // octets are F0 or FF and the board is not mini.
            bool banks = request.Length() >= 7;
            for (unsigned b = 0; banks && b < 4; ++b) {
                banks = request.data[3 + b] == 0xF0 || request.data[3 + b] == 0xFF;
            }
            if (banks && !mini_) {
                for (unsigned b = 0; b < 4; ++b) {
                    banks_[b] = request.data[3 + b];
                }
            }
            *reply = CanFrame{};
            reply->id = Id() + kReplyOffset;
            reply->dlc = 8;
            reply->data[0] = kConfigurationAck;
            reply->data[1] = 0x01;
            reply->data[2] = 0x01;
            return true;
        }
        case kSynchronisation:
            ++synchronisations_;
            return false;
        default:
            return CanDeviceModel::Answer(request, reply);
    }
}

bool DcioBoardModel::SetOwn(const std::string& key, const std::string& value, std::string* error) {
    unsigned long number = 0;
    if (key == "version") {
        // mini fixes the banks at F0 FF F0 F0, and later configuration frames leave them so.
        if (value == "mini") {
            mini_ = true;
            banks_[0] = banks_[2] = banks_[3] = 0xF0;
            banks_[1] = 0xFF;
            return CanDeviceModel::Set("ident", std::to_string(kMiniVersion), error);
        }
        if (!ParseNumber(value, 0xFFFF, &number)) {
            *error = "version: 4, 5, 6, mini or a number up to 0xFFFF";
            return false;
        }
        // A numeric version clears mini but leaves the bank modes as they were.
        mini_ = false;
        return CanDeviceModel::Set("ident", std::to_string(number), error);
    }
    if (key == "in" || key == "stuck") {
        if (!ParseNumber(value, 0xFFFFFFFFul, &number)) {
            *error = key + ": the points as a number up to 0xFFFFFFFF (point 24 + n in bit n)";
            return false;
        }
        (key == "in" ? inputs_ : stuck_) = uint32_t(number);
        return true;
    }
    if (key == "wiredelay") {
        if (!ParseNumber(value, kMaxWireDelay, &number)) {
            *error = "wiredelay: ticks, 0 to " + std::to_string(kMaxWireDelay);
            return false;
        }
        wireDelay_ = uint32_t(number);
        return true;
    }
    if (key == "wire") {
        std::vector<Wire> wires;
        size_t at = 0;
        // Parses items like 24>!32,25>33 into a fresh list, which replaces wires_ only when every
        // item parses. "none" clears the wires, and an empty value fails because its single item
        // has no '>'.
        while (value != "none" && at <= value.size()) {
            const size_t comma = value.find(',', at);
            // For the last item comma is npos, which substr takes as "to the end".
            const std::string item =
                value.substr(at, comma == std::string::npos ? comma : comma - at);
            const size_t arrow = item.find('>');
            Wire wire{};
            // A '!' right after '>' marks an inverted wire and is skipped before the input point
            // is parsed.
            const bool inverted =
                arrow != std::string::npos && arrow + 1 < item.size() && item[arrow + 1] == '!';
            // A 33rd item fails too, leaving wires_ as it was.
            if (arrow == std::string::npos || !ParsePoint(item.substr(0, arrow), &wire.output) ||
                !ParsePoint(item.substr(arrow + (inverted ? 2 : 1)), &wire.input) ||
                wires.size() == kMaxWires) {
                *error = "wire: OUT>IN or OUT>!IN, points 24-55, comma-separated, or none";
                return false;
            }
            wire.inverted = inverted;
            wires.push_back(wire);
            if (comma == std::string::npos) {
                break;
            }
            at = comma + 1;
        }
        wires_ = std::move(wires);
        return true;
    }
    *error = "a DC I/O board takes version, in, wire, wiredelay, stuck and ident";
    return false;
}

std::string DcioBoardModel::OwnSettings() const {
    // Prints the settings in the form SetOwn accepts: wire, wiredelay and stuck appear only when
    // set, and version only for mini.
    std::string text = "in=" + HexWord(inputs_);
    if (!wires_.empty()) {
        text += " wire=";
        for (size_t i = 0; i < wires_.size(); ++i) {
            text += (i > 0 ? "," : "") + std::to_string(wires_[i].output) + ">" +
                    (wires_[i].inverted ? "!" : "") + std::to_string(wires_[i].input);
        }
    }
    if (wireDelay_ != 0) {
        text += " wiredelay=" + std::to_string(wireDelay_);
    }
    if (stuck_ != 0) {
        text += " stuck=" + HexWord(stuck_);
    }
    if (mini_) {
        text += " version=mini";
    }
    return text;
}

std::string DcioBoardModel::Status() const {
    char banks[32];
    std::snprintf(banks, sizeof banks, "%02X,%02X,%02X,%02X", banks_[0], banks_[1], banks_[2],
                  banks_[3]);
    // outputs shows only the bits on output points; levels shows what a data reply would carry
    // now.
    return std::string("banks=") + banks + " outputs=" + HexWord(outputs_ & OutputPoints()) +
           " levels=" + HexWord(Levels(Now())) +
           " configurations=" + std::to_string(configurations_.size()) +
           " synchronisations=" + std::to_string(synchronisations_);
}

}  // namespace sim
