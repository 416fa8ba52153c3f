/*
 * Holds what all simulated device kinds share: the identifier, identification word and probe
 * identifier, the key=value settings over them, and the request and reply logic. Each kind's
 * subclass supplies its own settings and data bytes through SetOwn, OwnSettings and FillData.
 */
#include "platform/sim/can_device_model.h"

#include <cstdio>
#include <cstdlib>

#include "platform/sim/can_device_list.h"

namespace sim {

CanDeviceModel::CanDeviceModel(const char* kind, uint32_t id)
    : kind_(kind), id_(id), probeId_(DefaultProbeId(id)) {
    KeepHeard(false);
}

uint32_t CanDeviceModel::DefaultProbeId(uint32_t id) {
    uint32_t best = 0;
    for (uint32_t probe : kProbeIds) {
        // For example, id 0x42015 lies in block 0x42000, where 0x42000 and 0x42010 are both not
        // above it, so 0x42010 wins. Id 0x42300 has no probe in its block and gets 0.
        if (probe <= id && (probe & ~0xFFu) == (id & ~0xFFu) && probe > best) {
            best = probe;
        }
    }
    return best;
}

bool CanDeviceModel::Set(const std::string& key, const std::string& value, std::string* error) {
    if (key == "probe") {
        uint32_t probe = 0;
        if (!ParseCanId(value, &probe)) {
            *error = "probe: a hexadecimal identifier (0 none)";
            return false;
        }
        probeId_ = probe;
        return true;
    }
    if (key != "ident") {
        return SetOwn(key, value, error);
    }
    char* end = nullptr;
    // Base 0 reads 0x100, 256 and octal 0400 as the same word. Trailing text, values above 0xFFFF
    // and a leading '-' are all refused.
    const unsigned long word = value.empty() ? 0x10000 : std::strtoul(value.c_str(), &end, 0);
    if (value.empty() || *end != '\0' || word > 0xFFFF || value[0] == '-') {
        *error = "ident: a number 0..0xFFFF";
        return false;
    }
    identity_ = uint16_t(word);
    return true;
}

std::string CanDeviceModel::Settings() const {
    char ident[16];
    std::snprintf(ident, sizeof ident, "0x%04X", unsigned(identity_));
    const std::string own = OwnSettings();
    std::string text = own + (own.empty() ? "" : " ") + "ident=" + ident;
    // probe is written only when it differs from the identifier's default, so a device listed
    // without one is written back without one.
    if (probeId_ != DefaultProbeId(id_)) {
        char probe[24];
        std::snprintf(probe, sizeof probe, " probe=%X", unsigned(probeId_));
        text += probe;
    }
    return text;
}

CanFrame CanDeviceModel::Reply(uint8_t code) const {
    CanFrame frame;
    frame.id = id_ + kReplyOffset;
    frame.dlc = 8;
    frame.data[0] = code;
    frame.data[1] = 0x01;
    frame.data[2] = 0x01;
    return frame;
}

bool CanDeviceModel::Answer(const CanFrame& request, CanFrame* reply) {
    if (request.remote || request.Length() == 0) {
        return false;
    }
    if (request.id != id_) {
        // A request on the probe identifier is answered only when it asks for identification, and
        // the reply still goes out on the device's own identifier + 0x80.
        if (probeId_ == 0 || request.id != probeId_ || request.data[0] != kIdentificationCode) {
            return false;
        }
    }
    if (request.data[0] == kDataCode) {
        *reply = Reply(kDataReply);
        FillData(Now(), reply->data);
        return true;
    }
    if (request.data[0] == kIdentificationCode) {
        *reply = Reply(kIdentificationReply);
        reply->data[5] = uint8_t(identity_ >> 8);
        reply->data[6] = uint8_t(identity_);
        return true;
    }
    return false;
}

bool CanDeviceModel::BabbleFrame(CanFrame* frame) {
    *frame = Reply(kDataReply);
    FillData(Now(), frame->data);
    return true;
}

}  // namespace sim
