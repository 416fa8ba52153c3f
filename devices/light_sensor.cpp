/*
 * Polls one CAN light sensor: each Poll first drains the received frames through HandleFrame, then
 * Request sends the next request and ages the two silence counters, and Poll turns a full data
 * silence into a one-time error report. Init must have reached kReading before Poll does anything,
 * and the first such Poll only marks the sensor started.
 */
#include "devices/light_sensor.h"

#include "runtime/debug_print.h"

namespace {

constexpr SensorName kNames[] = {{1, "LGHTAMBIENT"},    {2, "LGHTFRONT"},     {3, "LGHTREAR"},
                                 {4, "LUXLGHTAMBIENT"}, {5, "LUXLGHTFRONT"},  {6, "LUXLGHTREAR"},
                                 {150, "LGHTLINE1"},    {156, "LUXLGHTLINE1"}};

// Sensors whose gain is not the first.
struct GainOf {
    uint32_t canId;
    uint32_t row;
};
// CAN ids not listed here use gain row 0.
constexpr GainOf kGains[] = {{0x42011, 3}, {0x42014, 1}, {0x42015, 2}};

constexpr uint8_t kReplyLength = 7;
constexpr uint16_t kResetEvery = 20;
constexpr uint32_t kLevelMax = 0xFFFF;

}  // namespace

CLight::CLight(uint16_t id, CPeripheralTables& tables)
    : CCanSensor(kClassCode, id, NameOf(id), tables) {}

CLight::~CLight() {
    tables_.UnregisterLightSensor(&sensorRow_);
    tables_.UnregisterAuxIoPort(auxRow_);
}

const char* CLight::NameOf(uint16_t id) {
    return NameIn(kNames, id);
}

uint16_t CLight::IdOf(const char* text) {
    return IdIn(kNames, text);
}

uint32_t CLight::GainRow(uint32_t canId) {
    for (const GainOf& g : kGains) {
        if (g.canId == canId) {
            return g.row;
        }
    }
    return 0;
}

uint16_t CLight::Scale(uint16_t value, uint32_t gain) {
    // Example: value 1000 with gain 150 gives 1500; 50000 with gain 200 gives 100000, cut to
    // 65535.
    const uint64_t scaled = uint64_t(value) * gain / 100;
    return uint16_t(scaled > kLevelMax ? kLevelMax : scaled);
}

CPeripheral* CLight::Create(const pl_list_entry& entry, CPeripheralTables& tables) {
    if (NameOf(entry.id) == nullptr) {
        return nullptr;
    }
    auto* sensor = new CLight(entry.id, tables);
    sensor->Configure(entry);
    return Finish(sensor, sensor->Init());
}

bool CLight::Init() {
    if (!RegisterDevice()) {
        return false;
    }
    tables_.RegisterLightSensor(&sensorRow_, name);
    auxRow_ = RecordedAuxRow();
    if (!tables_.RegisterAuxIoPort(&auxRow_, CPeripheralTables::kAnalogPort, 2, 16, "%s", name)) {
        auxRow_ = CPeripheralTables::kNone;
        tables_.SetLightSensorError(sensorRow_);
        state = kInitError;
        return false;
    }
    RecordAuxRow(auxRow_);
    state = kReading;
    return true;
}

void CLight::Poll() {
    if (state < kReading) {
        return;
    }
    if (started_ == 0) {
        started_ = 1;
        return;
    }
    can_packet frame;
    while (PopReceived(&frame)) {
        HandleFrame(frame);
    }
    Request();
    // Request stops silence_ at 80, and setting it to 81 here makes this branch run once per
    // silence; a data reply resets it to 0.
    if (silence_ == kSilenceLimit) {
        silence_ = kSilenceLimit + 1;
        reading_ = level_ = 0;
        tables_.SetAuxIoValue(auxRow_, 0);
        state = kCommError;
        tables_.SetLightSensorError(sensorRow_);
        // When the data silence reaches 80 together with the bus silence, the reset for the 80th
        // silent request comes from here, as Request asks only below 80.
        if (busSilence_ >= kSilenceLimit) {
            AskBusReset();
        }
    }
}

void CLight::HandleFrame(const can_packet& frame) {
    // Any frame shows the node on the bus; only a data reply shows the readings alive.
    busSilence_ = 0;
    // Any frame also restores the full allowance of bus resets.
    busResets_ = 0;
    // Frames shorter than seven bytes are dropped after counting as bus activity.
    if (frame.length < kReplyLength) {
        return;
    }
    if (frame.data[0] == kDataReply) {
        silence_ = 0;
        state = kValid;
        const uint32_t gain = tables_.Store().Get(dbo::brenLightSensorScale, GainRow(ownId));
        // Bytes 3-4 and 5-6 are big-endian 16-bit values, each scaled by the gain read at this
        // reply.
        reading_ = Scale(uint16_t(frame.data[3] << 8 | frame.data[4]), gain);
        level_ = Scale(uint16_t(frame.data[5] << 8 | frame.data[6]), gain);
        freshLevel_ = true;
        tables_.SetLightSensorLevel(sensorRow_, level_);
        if (tables_.LightSensorStatus(sensorRow_) != CPeripheralTables::kOk) {
            tables_.ClearLightSensorError(sensorRow_);
        }
        tables_.SetAuxIoValue(auxRow_, level_);
    } else if (frame.data[0] == kIdentificationReply) {
        spare = uint16_t(frame.data[5] << 8 | frame.data[6]);
    }
}

void CLight::Request() {
    // requestCounter_ starts at 10, so the first request is an identification; then ten data
    // requests follow each one.
    if (requestCounter_ == kIdentificationEvery) {
        requestCounter_ = 0;
        SendRequest(kIdentificationRequest);
        return;
    }
    ++requestCounter_;
    // Only data requests age the silence counters.
    SendRequest(kDataRequest);
    if (silence_ < kSilenceLimit) {
        ++silence_;
    }
    if (busSilence_ < kSilenceLimit) {
        ++busSilence_;
        // Resets are asked at 20, 40 and 60 here; the one at 80 comes from Poll.
        if (busSilence_ % kResetEvery == 0 && busSilence_ < kSilenceLimit) {
            AskBusReset();
        }
    }
}

void CLight::AskBusReset() {
    // Skips buses whose kind lacks bit 0x2 and stops after ten resets until a frame arrives.
    if ((busKind & kBusResetKind) == 0 || busResets_ >= kResetLimit) {
        return;
    }
    if (silence_ < kSilenceLimit) {
        DebugPrintLevel1("reinit q2 can driver \n");
    }
    ++busResets_;
    ResetBus();
}
