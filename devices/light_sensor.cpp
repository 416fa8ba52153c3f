#include "devices/light_sensor.h"

#include <cstring>

#include "peripherals/aux_io_index.h"
#include "peripherals/can_layer.h"
#include "peripherals/peripheral_descriptor.h"
#include "peripherals/peripheral_task.h"
#include "runtime/debug_print.h"
#include "runtime/random_sequence.h"

namespace {

struct SensorName {
    uint16_t id;
    const char* name;
};

constexpr SensorName kNames[] = {{1, "LGHTAMBIENT"},    {2, "LGHTFRONT"},     {3, "LGHTREAR"},
                                 {4, "LUXLGHTAMBIENT"}, {5, "LUXLGHTFRONT"},  {6, "LUXLGHTREAR"},
                                 {150, "LGHTLINE1"},    {156, "LUXLGHTLINE1"}};

// Sensors whose gain is not the first.
struct GainOf {
    uint32_t canId;
    uint32_t row;
};
constexpr GainOf kGains[] = {{0x42011, 3}, {0x42014, 1}, {0x42015, 2}};

constexpr uint8_t kDataRequest = 0x00;
constexpr uint8_t kIdentificationRequest = 0x02;
constexpr uint8_t kDataReply = 0x40;
constexpr uint8_t kIdentificationReply = 0x42;
constexpr uint8_t kReplyLength = 7;
constexpr uint16_t kResetEvery = 20;
constexpr uint32_t kLevelMax = 0xFFFF;

}  // namespace

CLight::CLight(uint16_t id, CPeripheralTables& tables)
    : CPeripheral(kClassCode, id), tables_(tables) {
    const char* n = NameOf(id);
    name = n != nullptr ? n : "UNKNOWN";
}

CLight::~CLight() {
    if (deviceRegistered_) {
        g_CanCore.UnregisterDevice(this);
    }
    tables_.UnregisterLightSensor(&sensorRow_);
    tables_.UnregisterAuxIoPort(auxRow_);
}

const char* CLight::NameOf(uint16_t id) {
    for (const SensorName& s : kNames) {
        if (s.id == id) {
            return s.name;
        }
    }
    return nullptr;
}

uint16_t CLight::IdOf(const char* text) {
    for (const SensorName& s : kNames) {
        if (text != nullptr && std::strcmp(s.name, text) == 0) {
            return s.id;
        }
    }
    return 0;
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
    const uint64_t scaled = uint64_t(value) * gain / 100;
    return uint16_t(scaled > kLevelMax ? kLevelMax : scaled);
}

CPeripheral* CLight::Create(const pl_list_entry& entry, CPeripheralTables& tables) {
    if (NameOf(entry.id) == nullptr) {
        return nullptr;
    }
    uint32_t args[kPeripheralArgCount] = {};
    ParsePeripheralDescriptor(entry.descriptor, args);
    auto* sensor = new CLight(entry.id, tables);
    sensor->ownId = args[0];
    sensor->busKind = uint8_t(args[1]);
    sensor->busName = CanBusName(sensor->busKind);
    sensor->subAddress = uint8_t(args[2]);
    sensor->pollDivider = kPollDivider;
    sensor->pollCounter = uint16_t(RandomSequenceNext() % kPollDivider);
    sensor->listSlot = entry.slot;
    sensor->onCan = 1;
    if (!sensor->Init()) {
        delete sensor;
        return nullptr;
    }
    if (CPeripheralTask* task = PeripheralTask()) {
        task->StaggerPollPhase(sensor);
    }
    sensor->SetEnabled(1);
    return sensor;
}

bool CLight::Init() {
    deviceName = name;
    deviceRegistered_ = g_CanCore.RegisterDevice(this);
    if (!deviceRegistered_) {
        return false;
    }
    tables_.RegisterLightSensor(&sensorRow_, name);
    const PeripheralObjects objects = StoreObjects(tables_.Store());
    std::vector<uint32_t> recorded = ReadAuxIoIndexList(objects, listSlot);
    auxRow_ = recorded.empty() ? CPeripheralTables::kNone : recorded.front();
    if (!tables_.RegisterAuxIoPort(&auxRow_, CPeripheralTables::kAnalogPort, 2, 16, "%s", name)) {
        auxRow_ = CPeripheralTables::kNone;
        tables_.SetLightSensorError(sensorRow_);
        state = kInitError;
        return false;
    }
    if (recorded.empty()) {
        recorded.push_back(auxRow_);
    } else {
        recorded.front() = auxRow_;
    }
    WriteAuxIoIndexList(objects, listSlot, recorded);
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
    if (silence_ == kSilenceLimit) {
        silence_ = kSilenceLimit + 1;
        reading_ = level_ = 0;
        tables_.SetAuxIoValue(auxRow_, 0);
        state = kCommError;
        tables_.SetLightSensorError(sensorRow_);
        AskBusReset();
    }
}

void CLight::HandleFrame(const can_packet& frame) {
    if (frame.length < kReplyLength) {
        return;
    }
    if (frame.data[0] == kDataReply) {
        silence_ = 0;
        busResets_ = 0;
        state = kValid;
        const uint32_t gain = tables_.Store().Get(dbo::brenLightSensorScale, GainRow(ownId));
        reading_ = Scale(uint16_t(frame.data[3] << 8 | frame.data[4]), gain);
        level_ = Scale(uint16_t(frame.data[5] << 8 | frame.data[6]), gain);
        tables_.SetLightSensorLevel(sensorRow_, level_);
        if (tables_.LightSensorStatus(sensorRow_) != CPeripheralTables::kOk) {
            tables_.ClearLightSensorError(sensorRow_);
        }
        tables_.SetAuxIoValue(auxRow_, level_);
    } else if (frame.data[0] == kIdentificationReply) {
        silence_ = 0;
        busResets_ = 0;
        spare = uint16_t(frame.data[5] << 8 | frame.data[6]);
        tables_.ClearLightSensorError(sensorRow_);
    }
}

void CLight::Request() {
    can_packet request;
    request.identifier = ownId;
    request.length = 8;
    request.data[1] = 0x01;
    request.data[2] = 0x01;
    if (requestCounter_ == kIdentificationEvery) {
        requestCounter_ = 0;
        request.data[0] = kIdentificationRequest;
        Send(request);
        return;
    }
    ++requestCounter_;
    request.data[0] = kDataRequest;
    Send(request);
    if (silence_ < kSilenceLimit) {
        ++silence_;
        if (silence_ % kResetEvery == 0 && silence_ < kSilenceLimit) {
            AskBusReset();
        }
    }
}

void CLight::AskBusReset() {
    if ((busKind & kBusResetKind) == 0 || busResets_ >= kResetLimit) {
        return;
    }
    if (silence_ < kSilenceLimit) {
        DebugPrintLevel1("reinit q2 can driver \n");
    }
    ++busResets_;
    ResetBus();
}
