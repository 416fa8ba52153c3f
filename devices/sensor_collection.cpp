#include "devices/sensor_collection.h"

#include <algorithm>
#include <optional>

#include "devices/kept_light_level.h"
#include "devices/light_sensor.h"
#include "devices/temperature_sensor.h"
#include "ntcip/send_trap.h"
#include "ntcip/snmp_pdu.h"
#include "render/msg_activation_code.h"

namespace {

constexpr uint16_t kHousingSensors[] = {CTemperature::kSign1, CTemperature::kSign2,
                                        CTemperature::kSign3};
constexpr uint32_t kClimateRequestOn = 1;
constexpr uint32_t kClimateModeOff = 2;
constexpr uint8_t kBlankMemoryType = 7;
constexpr uint16_t kNoEnd = 0xFFFF;
constexpr uint8_t kTopPriority = 255;
constexpr uint8_t kLevelOctetMax = 255;

// The light level objects: ambient, front and rear (rows of ledstarLightReadings).
constexpr uint32_t kAmbientRow = 0;
constexpr uint32_t kFrontRow = 1;
constexpr uint32_t kRearRow = 2;

struct LightPlace {
    uint16_t id;
    uint32_t row;
};
// In this order: where two sensors share a level object, the later one's level stays.
constexpr LightPlace kLights[] = {{3, kRearRow},    {2, kFrontRow},  {1, kAmbientRow},
                                  {4, kAmbientRow}, {5, kFrontRow},  {6, kRearRow},
                                  {150, kFrontRow}, {156, kFrontRow}};

int Signed(uint32_t octet) {
    return static_cast<int8_t>(octet);
}

uint32_t Octet(int value) {
    return static_cast<uint8_t>(value);
}

uint32_t LevelOctet(uint32_t level) {
    return std::min<uint32_t>(level, kLevelOctetMax);
}

}  // namespace

CSensorCollection::CSensorCollection(CDataBase& store, CPeripheralTask& task)
    : store_(store), task_(task) {}

CTemperature* CSensorCollection::ValidTemperature(uint16_t id) {
    auto* sensor = dynamic_cast<CTemperature*>(CPeripheralTask::FindPeripheral(&task_, id));
    return sensor != nullptr && sensor->IsValid() ? sensor : nullptr;
}

CLight* CSensorCollection::ValidLight(uint16_t id) {
    auto* sensor = dynamic_cast<CLight*>(CPeripheralTask::FindPeripheral(&task_, id));
    return sensor != nullptr && sensor->IsValid() ? sensor : nullptr;
}

void CSensorCollection::Put(const DbObject& object, uint32_t value, uint32_t row) {
    // Compared with the object, so that a reset of the volatile image is written again.
    if (store_.Get(object, row) != value) {
        store_.Set(object, value, kDbNotify, row);
    }
}

void CSensorCollection::Climate() {
    if (climateStep_) {
        climateStep_();
    }
}

void CSensorCollection::CollectTemperatures() {
    bool any = false;
    int lowest = 0;
    int highest = 0;
    for (uint16_t id : kHousingSensors) {
        if (CTemperature* sensor = ValidTemperature(id)) {
            const int t = sensor->Temperature();
            lowest = any ? std::min(lowest, t) : t;
            highest = any ? std::max(highest, t) : t;
            any = true;
        }
    }
    housingReading_ = any;
    if (any) {
        Put(dbo::tempMinSignHousing, Octet(lowest));
        Put(dbo::tempMaxSignHousing, Octet(highest));
        Climate();
        task_.climateFlags = uint8_t(task_.climateFlags & ~kNoHousingTemperature);
    } else {
        Put(dbo::tempMinSignHousing, 0);
        Put(dbo::tempMaxSignHousing, 0);
        if (store_.Get(dbo::nvdotManualRun1) == kClimateRequestOn ||
            store_.Get(dbo::nvdotManualRun2) == kClimateRequestOn) {
            Climate();
        } else if (!(store_.Get(dbo::nvdotOutputState1) == kClimateModeOff &&
                     store_.Get(dbo::nvdotOutputState2) == kClimateModeOff)) {
            task_.climateFlags = uint8_t(task_.climateFlags | kNoHousingTemperature);
        }
    }
    OverheatStep();

    CTemperature* cabinet = ValidTemperature(CTemperature::kCabinet);
    if (cabinet == nullptr) {
        cabinet = ValidTemperature(CTemperature::kController);
    }
    const uint32_t cabinetValue = cabinet != nullptr ? Octet(cabinet->Temperature()) : 0;
    Put(dbo::tempMinCtrlCabinet, cabinetValue);
    Put(dbo::tempMaxCtrlCabinet, cabinetValue);

    auto* ambient = dynamic_cast<CTemperature*>(
        CPeripheralTask::FindPeripheral(&task_, CTemperature::kAmbient));
    if (ambient != nullptr) {
        const uint32_t value = ambient->IsValid() ? Octet(ambient->Temperature()) : 0;
        Put(dbo::tempMinAmbient, value);
        Put(dbo::tempMaxAmbient, value);
    }
}

void CSensorCollection::SendTrap(uint32_t specific) {
    static const uint32_t kTempMaxSignHousing[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 9, 9, 6, 0};
    const uint32_t value = uint32_t(Signed(store_.Get(dbo::tempMaxSignHousing)));
    trap_varbind extra = {};
    std::copy(std::begin(kTempMaxSignHousing), std::end(kTempMaxSignHousing), extra.name);
    extra.name_length = std::size(kTempMaxSignHousing);
    extra.syntax = kSnmpInteger;
    extra.value_length = 4;
    extra.value = &value;
    ntcip_send_location_trap(specific, &extra, 1);
}

void CSensorCollection::OverheatStep() {
    const int s = Signed(store_.Get(dbo::brenShutOffTemp));
    const bool off = (store_.Get(dbo::brenSpecialFeatureSet) & kProtectionOff) != 0;
    if (s == 0 || off) {
        // Switched off: what the protection did is undone at once, whatever the temperature.
        if (state_ != kNormal) {
            ToNormal();
        }
        return;
    }
    const int t = Signed(store_.Get(dbo::tempMaxSignHousing));
    const bool eligible = store_.Get(dbo::currentBufferRunTimePriority) < kExemptPriority;
    if (state_ > kShutDown) {
        state_ = kNormal;
    }
    // No VALID sign-housing sensor: the 0 the objects read is no temperature. The state holds,
    // with its brightness limit and blank request, and no trap goes; the steps go on from the
    // next reading. Only a message exempt from the protection still ends it.
    if (!housingReading_ && eligible) {
        return;
    }
    switch (state_) {
        case kWarning:
            if (eligible && t >= s) {
                task_.SetBrightnessLimit(kLimitShutDown);
                RequestBlankSign();
                state_ = kShutDown;
                SendTrap(kShutdownTrap);  // once the sign is dimmed and blanked
            } else if (!eligible || t <= s - 6) {
                ToNormal();
            }
            break;
        case kShutDown:
            if (eligible && t <= s - 3) {
                ReleaseBlankSign();
                task_.SetBrightnessLimit(kLimitWarning);
                state_ = kWarning;
                SendTrap(kBackToWarningTrap);
            } else if (!eligible) {
                ToNormal();
            }
            break;
        default:
            if (eligible && t >= s - 3) {
                task_.SetBrightnessLimit(kLimitWarning);
                state_ = kWarning;
            }
            break;
    }
}

void CSensorCollection::ToNormal() {
    if (state_ == kShutDown) {
        ReleaseBlankSign();
    }
    task_.SetBrightnessLimit(kLimitNormal);
    state_ = kNormal;
}

void CSensorCollection::RequestBlankSign() {
    CMsgActivationCode code;
    code.duration = kNoEnd;
    code.priority = kTopPriority;
    code.memoryType = kBlankMemoryType;
    code.messageNumber = 1;
    code.crc = 0;
    std::fill(std::begin(code.sourceAddress), std::end(code.sourceAddress), 0);
    code.Pack();
    store_.Set(dbo::requestSourceMode, kBlankRequest, kDbNotify, kBlankSlot);
    store_.Set(dbo::requestOrigin, kBlankSource, kDbNotify, kBlankSlot);
    store_.SetText(dbo::requestCode, code.raw, CMsgActivationCode::kSize, kDbNotify, kBlankSlot);
}

void CSensorCollection::ReleaseBlankSign() {
    const uint8_t zeros[CMsgActivationCode::kSize] = {};
    store_.SetText(dbo::requestCode, zeros, sizeof zeros, kDbNotify, kBlankSlot);
}

void CSensorCollection::CollectLight() {
    uint32_t m = 0;
    bool fresh = false;
    for (const LightPlace& place : kLights) {
        if (CLight* sensor = ValidLight(place.id)) {
            fresh = sensor->TakeFreshLevel() || fresh;
            Put(dbo::ledstarLightReadings, LevelOctet(sensor->GetLevel()), place.row);
            m = std::max<uint32_t>(m, sensor->GetLevel());
        }
    }
    // Only a data reply moves the level. A silent sensor stays VALID with its last level for 80
    // requests, and sensors lost together reach their error a poll or a few apart: in between,
    // the last VALID one's stale level would stand for the light. So the level holds in a pass
    // that brought no fresh reply. Each new level is kept in battery-backed RAM: before the
    // first reading after a start the kept one stands, so that a restart with the sensors lost
    // does not dim the sign; with none kept the level stays at its starting 0.
    if (fresh) {
        Put(dbo::dmsIllumPhotocellLevelStatus, m);
        KeepLightLevel(uint16_t(m));
        lightRead_ = true;
    } else if (!lightRead_) {
        if (const std::optional<uint16_t> kept = KeptLightLevel()) {
            Put(dbo::dmsIllumPhotocellLevelStatus, *kept);
        }
    }
}

void CSensorCollection::ShutOffTempChanged() {
    for (uint16_t id : kHousingSensors) {
        if (auto* sensor =
                dynamic_cast<CTemperature*>(CPeripheralTask::FindPeripheral(&task_, id))) {
            sensor->ResetLimits();
        }
    }
}
