/*
 * Turns each temperature measuring point into table rows and alarms. Create builds a sensor from a
 * factory entry and Init takes its temperature table row, CAN registration (all but the controller
 * sensor), aux io row and timers. The timers only set flags, which Poll acts on before it drains
 * received frames through HandleFrame. For the controller sensor, Poll first queues a data reply
 * made from the board temperature, so its reading takes the same path as a CAN sensor's. Limits
 * come from brenShutOffTemp when the row is set up and again through ResetLimits.
 */
#include "devices/temperature_sensor.h"

#include "peripherals/can_layer.h"
#include "peripherals/interrupt_mask.h"
#include "peripherals/peripheral_event.h"
#include "platform/monitor/mon.h"
#include "runtime/debug_print.h"

namespace {

// NameOf returns nullptr for an id missing here, and Create then makes no sensor.
constexpr SensorName kNames[] = {
    {CTemperature::kController, "TEMPCONTROLLER"}, {CTemperature::kCabinet, "TEMPCABINET"},
    {CTemperature::kAmbient, "TEMPAMBIENT"},       {CTemperature::kSign1, "TEMPSIGN1"},
    {CTemperature::kSign2, "TEMPSIGN2"},           {CTemperature::kSign3, "TEMPSIGN3"},
    {CTemperature::kSignModules, "TEMPSIGNMODS"}};

constexpr uint16_t kFirstSignModule = 160;
constexpr uint16_t kLastSignModule = 165;
constexpr uint8_t kDataReplyLength = 4;
constexpr uint8_t kIdentificationReplyLength = 7;
// brenShutOffTemp within (75, 90) sets the sign limits; the product default temperature, used
// when it is below 1, is 0 in this system.
constexpr int kSignLimitLow = 75;
constexpr int kSignLimitHigh = 90;
constexpr int kProductDefaultTemperature = 0;

// Ids 10 to 15 and 160 to 165 take a temperature table row; 16 takes none, so its sensorRow_ stays
// kNone.
bool HasRow(uint16_t id) {
    return (id >= CTemperature::kController && id <= CTemperature::kSign3) ||
           (id >= kFirstSignModule && id <= kLastSignModule);
}

// These two ids send no requests and take a new aux row at each Init instead of a recorded one.
bool Listens(uint16_t id) {
    return id == CTemperature::kController || id == CTemperature::kSignModules;
}

}  // namespace

CTemperature::CTemperature(uint16_t id, CPeripheralTables& tables)
    : CCanSensor(kClassCode, id, NameOf(id), tables) {}

CTemperature::~CTemperature() {
    StopPeripheralTimer(&identificationTimer_);
    StopPeripheralTimer(&busResetTimer_);
    StopPeripheralTimer(&commLossTimer_);
    tables_.ReleaseTemperatureRow(&sensorRow_);
    tables_.UnregisterAuxIoPort(auxRow_);
}

const char* CTemperature::NameOf(uint16_t id) {
    return NameIn(kNames, id);
}

uint16_t CTemperature::IdOf(const char* text) {
    return IdIn(kNames, text);
}

bool CTemperature::IsSignSensor(uint16_t id) {
    return (id >= kSign1 && id <= kSign3) || (id >= kFirstSignModule && id <= kLastSignModule);
}

CPeripheral* CTemperature::Create(const pl_list_entry& entry, CPeripheralTables& tables) {
    if (NameOf(entry.id) == nullptr) {
        return nullptr;
    }
    auto* sensor = new CTemperature(entry.id, tables);
    sensor->Configure(entry);
    // A cabinet sensor with no bus kind in its entry is put on the control panel bus.
    if (entry.id == kCabinet && sensor->busKind == 0) {
        sensor->busKind = kControlPanelBusKind;
        sensor->busName = CanBusName(kControlPanelBusKind);
    }
    return Finish(sensor, sensor->Init());
}

int CTemperature::ShutOffTemperature() const {
    return static_cast<int8_t>(tables_.Store().Get(dbo::brenShutOffTemp));
}

bool CTemperature::Init() {
    deviceName = name;
    if (HasRow(peripheralId)) {
        SetUpRow();
    }
    bool ok = true;
    if (peripheralId != kController && !RegisterDevice()) {
        DebugPrint("unable to register can dev with core\n");
        ok = false;
    }
    if (ok) {
        // Other sensors ask for the row recorded earlier and record the row they get, so the same
        // row can be asked for at the next Init.
        auxRow_ = Listens(peripheralId) ? CPeripheralTables::kNewRow : RecordedAuxRow();
        ok = tables_.RegisterAuxIoPort(&auxRow_, CPeripheralTables::kAnalogPort, 2, 8, "%s", name);
        if (!ok) {
            auxRow_ = CPeripheralTables::kNone;
            DebugPrint("failed to register %s in aux io table\n", name);
        } else if (!Listens(peripheralId)) {
            RecordAuxRow(auxRow_);
        }
    }
    // On failure no timer is started and the row, if any, shows a sensor error.
    if (!ok) {
        tables_.SetTemperatureSensorError(sensorRow_);
        state = kInitError;
        return false;
    }
    identificationTimer_ = StartPeripheralTimer(this, kIdentificationTimer, kIdentificationPeriod);
    if ((busKind & kBusResetKind) != 0) {
        busResetTimer_ = StartPeripheralTimer(this, kBusResetTimer, kBusResetPeriod);
    }
    commLossTimer_ = StartPeripheralTimer(this, kCommLossTimer, kCommLossPeriod);
    state = kReading;
    return true;
}

// With s = 80 a sign sensor gets high warning 77, low warning -40, high critical 80 and low
// critical -128. With s = 95 it gets 82, -40, 85 and -128. With s = 0 the row keeps its limits.
void CTemperature::SetUpRow() {
    // Only a row this sensor holds goes back: releasing none would count the table down.
    if (sensorRow_ != CPeripheralTables::kNone) {
        tables_.ReleaseTemperatureRow(&sensorRow_);
    }
    if (tables_.TakeTemperatureRow(&sensorRow_, name)) {
        const int s = ShutOffTemperature();
        if (s != 0) {
            if (IsSignSensor(peripheralId)) {
                const bool own = s > kSignLimitLow && s < kSignLimitHigh;
                tables_.SetTemperatureLimits(sensorRow_, own ? s - kHysteresis : kSignHighWarning,
                                             kSignLowWarning, own ? s : kSignHighCritical,
                                             kNoLowLimit);
            } else {
                tables_.SetTemperatureLimits(sensorRow_, kNoHighLimit, kNoLowLimit, kNoHighLimit,
                                             kNoLowLimit);
            }
        }
    }
    // This is set even when no row was taken, so Poll does not retry the setup.
    registered_ = 1;
}

void CTemperature::ResetLimits() {
    if (sensorRow_ == CPeripheralTables::kNone) {
        return;
    }
    const int s = ShutOffTemperature();
    // Unlike SetUpRow, there is no 75 to 90 window. A shut-off of -5 gives limit 0 and high
    // warning -3, while 80 gives 80 and 77.
    const int limit = s < 1 ? kProductDefaultTemperature : s;
    tables_.SetTemperatureLimits(sensorRow_, limit - kHysteresis, kSignLowWarning, limit,
                                 kNoLowLimit);
    CDataBase& store = tables_.Store();
    // The highest critical temperature is only ever raised here, never lowered.
    if (s > static_cast<int8_t>(store.Get(sensor_objects::kHighestCriticalTemperature))) {
        store.Set(sensor_objects::kHighestCriticalTemperature, uint8_t(s), kDbNotify);
    }
    store.Set(sensor_objects::kLowestCriticalTemperature, uint8_t(kNoLowLimit), kDbNotify);
    // Limits are not checked while it is 0: an alarm left raised would never clear.
    if (s == 0) {
        ClearAlarms();
    }
}

void CTemperature::AttachBus(can_bus* attached) {
    can_device::AttachBus(attached);
    SendRequest(kIdentificationRequest);
}

void CTemperature::OnTimerEvent(uint32_t code) {
    switch (code) {
        case kIdentificationTimer:
            sendIdentification_ = true;
            break;
        case kBusResetTimer:
            busResetDue_ = true;
            break;
        case kCommLossTimer:
            // A disabled sensor is never put into communication error by this timer.
            if (enabled != 0) {
                commLossDue_ = true;
            }
            break;
        default:
            break;
    }
}

void CTemperature::Poll() {
    if (registered_ == 0 && HasRow(peripheralId)) {
        SetUpRow();
    }
    // What the timers asked for since the last poll.
    if (busResetDue_) {
        busResetDue_ = false;
        ResetBus();
    }
    if (commLossDue_) {
        commLossDue_ = false;
        LoseCommunication();
    }
    // The packet goes into this sensor's own queue under the interrupt mask. Its length of 8 and
    // data reply code let HandleFrame take it like a bus reply, with the board temperature in byte
    // 3.
    if (peripheralId == kController) {
        can_packet reply;
        reply.identifier = kControllerReplyId;
        reply.length = 8;
        reply.data[0] = kDataReply;
        reply.data[3] = uint8_t(mon_get_board_temperature());
        InterruptMask masked;
        queue.Push(reply);
    }
    can_packet frame;
    // Any frame shows the node on the bus; only a data reply shows the reading alive.
    while (PopReceived(&frame)) {
        RestartPeripheralTimer(busResetTimer_);
        if (HandleFrame(frame)) {
            RestartPeripheralTimer(commLossTimer_);
        }
    }
    // Listening sensors only consume frames.
    if (Listens(peripheralId)) {
        return;
    }
    // On a poll after the identification timer, the identification request replaces the data
    // request.
    if (sendIdentification_) {
        sendIdentification_ = false;
        SendRequest(kIdentificationRequest);
    } else {
        SendRequest(kDataRequest);
    }
}

bool CTemperature::HandleFrame(const can_packet& frame) {
    if (frame.length >= kDataReplyLength && frame.data[0] == kDataReply) {
        // Byte 3 is signed: 0xF6 reads as -10.
        temperature_ = static_cast<int8_t>(frame.data[3]);
        // The error cleared first: clearing it writes the value 0.
        if (tables_.TemperatureSensorStatus(sensorRow_) != CPeripheralTables::kOk) {
            tables_.ClearTemperatureSensorError(sensorRow_);
        }
        tables_.SetTemperatureValue(sensorRow_, temperature_);
        state = kValid;
        // With the protection off (shut-off 0), readings are stored but raise no alarm.
        if (ShutOffTemperature() != 0) {
            CheckLimits();
        }
        // The value is sign-extended, so -10 becomes 0xFFFFFFF6.
        tables_.SetAuxIoValue(auxRow_, static_cast<uint32_t>(int32_t(temperature_)));
        return true;
    }
    if (frame.length >= kIdentificationReplyLength && frame.data[0] == kIdentificationReply) {
        // Bytes 5 and 6 are big-endian: 0x01 0x2C gives 300.
        spare = uint16_t(frame.data[5] << 8 | frame.data[6]);
    }
    return false;
}

void CTemperature::CheckLimits() {
    if (sensorRow_ == CPeripheralTables::kNone) {
        return;
    }
    const int t = temperature_;
    const int highWarning = tables_.TemperatureLimit(dbo::temperatureSensorHighWarning, sensorRow_);
    const int lowWarning = tables_.TemperatureLimit(dbo::temperatureSensorLowWarning, sensorRow_);
    const int highCritical =
        tables_.TemperatureLimit(dbo::temperatureSensorHighCritical, sensorRow_);
    const int lowCritical = tables_.TemperatureLimit(dbo::temperatureSensorLowCritical, sensorRow_);
    struct Alarm {
        bool& active;
        bool raise;
        bool clear;
        bool critical;
    };
    // An alarm is raised past its limit and clears only once the reading is more than 3 degrees
    // back. With high warning 77, it is raised at 78, held from 74 to 77, and cleared at 73.
    Alarm alarms[] = {
        {highWarning_, t > highWarning, t < highWarning - kHysteresis, false},
        {lowWarning_, t<lowWarning, t> lowWarning + kHysteresis, false},
        {highCritical_, t > highCritical, t < highCritical - kHysteresis, true},
        {lowCritical_, t<lowCritical, t> lowCritical + kHysteresis, true},
    };
    // Raise or clear calls go to the tables only on a change of the alarm's flag, so a steady
    // reading sends nothing.
    for (Alarm& a : alarms) {
        if (a.active && a.clear) {
            a.critical ? tables_.ClearCriticalTemperature(sensorRow_)
                       : tables_.ClearTemperatureWarning(sensorRow_);
            a.active = false;
        } else if (!a.active && a.raise) {
            a.critical ? tables_.SetCriticalTemperature(sensorRow_)
                       : tables_.SetTemperatureWarning(sensorRow_);
            a.active = true;
        }
    }
}

void CTemperature::LoseCommunication() {
    // The reading goes to 0 and the alarms are cleared, so none stays raised on a lost sensor. The
    // next data reply clears the error again.
    temperature_ = 0;
    tables_.SetAuxIoValue(auxRow_, 0);
    tables_.SetTemperatureSensorError(sensorRow_);
    ClearAlarms();
    state = kCommError;
}

void CTemperature::ClearAlarms() {
    highWarning_ = lowWarning_ = highCritical_ = lowCritical_ = false;
    tables_.ClearTemperatureWarning(sensorRow_);
    tables_.ClearCriticalTemperature(sensorRow_);
}
