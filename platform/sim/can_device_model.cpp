#include "platform/sim/can_device_model.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

CanDeviceModel::CanDeviceModel(const char* kind, uint32_t id) : kind_(kind), id_(id) {
    KeepHeard(false);
}

bool CanDeviceModel::Set(const std::string& key, const std::string& value, std::string* error) {
    if (key != "ident") {
        return SetOwn(key, value, error);
    }
    char* end = nullptr;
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
    return own + (own.empty() ? "" : " ") + "ident=" + ident;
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
    if (request.id != id_ || request.remote || request.Length() == 0) {
        return false;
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
