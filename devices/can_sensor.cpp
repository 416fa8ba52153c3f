/*
 * Shared base of the CAN temperature and light sensors. Configure fills the peripheral fields from
 * the list entry's descriptor. Finish takes a sensor and whether its initialisation succeeded,
 * then either deletes it or spreads its poll phase and enables it. RegisterDevice ties the sensor
 * to the global CAN core, and the destructor undoes that only when registration succeeded. The aux
 * io row lives in the store's per-slot index list, which is read and written whole.
 */
#include "devices/can_sensor.h"

#include <cstring>
#include <vector>

#include "peripherals/aux_io_index.h"
#include "peripherals/can_layer.h"
#include "peripherals/peripheral_descriptor.h"
#include "peripherals/peripheral_task.h"
#include "runtime/random_sequence.h"

CCanSensor::CCanSensor(uint8_t classCode, uint16_t id, const char* sensorName,
                       CPeripheralTables& tables)
    : CPeripheral(classCode, id), tables_(tables) {
    // A null name falls back to "UNKNOWN", so RegisterDevice never copies a null name into
    // deviceName.
    name = sensorName != nullptr ? sensorName : "UNKNOWN";
}

CCanSensor::~CCanSensor() {
    if (deviceRegistered_) {
        g_CanCore.UnregisterDevice(this);
    }
}

const char* CCanSensor::NameIn(const SensorName* names, size_t count, uint16_t id) {
    for (size_t i = 0; i < count; ++i) {
        if (names[i].id == id) {
            return names[i].name;
        }
    }
    return nullptr;
}

uint16_t CCanSensor::IdIn(const SensorName* names, size_t count, const char* text) {
    // A null text ends the loop before any strcmp and gives 0, the same as a name missing from the
    // table.
    for (size_t i = 0; text != nullptr && i < count; ++i) {
        if (std::strcmp(names[i].name, text) == 0) {
            return names[i].id;
        }
    }
    return 0;
}

void CCanSensor::Configure(const pl_list_entry& entry) {
    uint32_t args[kPeripheralArgCount] = {};
    ParsePeripheralDescriptor(entry.descriptor, args);
    ownId = args[0];
    busKind = uint8_t(args[1]);
    busName = CanBusName(busKind);
    subAddress = uint8_t(args[2]);
    pollDivider = kPollDivider;
    // A starting phase from 0 to 9, so sensors made together do not all poll on the same pass;
    // Finish may spread it again through the task.
    pollCounter = uint16_t(RandomSequenceNext() % kPollDivider);
    listSlot = entry.slot;
    onCan = 1;
}

CPeripheral* CCanSensor::Finish(CCanSensor* sensor, bool initialised) {
    if (!initialised) {
        delete sensor;
        return nullptr;
    }
    // Without a running task the random phase from Configure stays as it is.
    if (CPeripheralTask* task = PeripheralTask()) {
        task->StaggerPollPhase(sensor);
    }
    sensor->SetEnabled(1);
    return sensor;
}

bool CCanSensor::RegisterDevice() {
    deviceName = name;
    deviceRegistered_ = g_CanCore.RegisterDevice(this);
    return deviceRegistered_;
}

uint32_t CCanSensor::RecordedAuxRow() const {
    const std::vector<uint32_t> recorded =
        ReadAuxIoIndexList(StoreObjects(tables_.Store()), listSlot);
    return recorded.empty() ? CPeripheralTables::kNone : recorded.front();
}

void CCanSensor::RecordAuxRow(uint32_t row) const {
    const PeripheralObjects objects = StoreObjects(tables_.Store());
    std::vector<uint32_t> recorded = ReadAuxIoIndexList(objects, listSlot);
    // Only the first entry is replaced, so rows recorded after it for the same slot are kept; an
    // empty list gets the row as its only entry.
    if (recorded.empty()) {
        recorded.push_back(row);
    } else {
        recorded.front() = row;
    }
    WriteAuxIoIndexList(objects, listSlot, recorded);
}

bool CCanSensor::SendRequest(uint8_t code) {
    can_packet request;
    request.identifier = ownId;
    request.length = 8;
    request.data[0] = code;
    request.data[1] = 0x01;
    request.data[2] = 0x01;
    return Send(request);
}
