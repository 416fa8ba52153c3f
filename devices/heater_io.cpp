/*
 * Maps four peripheral ids to the heater roles of the climate I/O base: two control heaters that
 * follow a climate output bit and two sense peripherals that confirm them. Create looks up the
 * role, chooses the class code from whether the role follows a bit, and then runs Init on the
 * base. SetOutput records a control heater's commanded level in the climate table and writes it to
 * the board. The overridden hooks register, fail and clear the shared climate row with the
 * heater's pass, fail and comm-error texts.
 */
#include "devices/heater_io.h"

#include "peripherals/peripheral_task.h"
#include "runtime/debug_print.h"

namespace {

struct HeaterRole {
    uint16_t id;
    const char* name;
    // A followedBit of 0 marks a sense peripheral, which never drives an output.
    uint32_t followedBit;  // 0: a sense peripheral
};

constexpr HeaterRole kHeaterRoles[] = {
    {534, "HEATER1", CPeripheralTask::ClimateOutputBit(3)},
    {542, "HEATER2", CPeripheralTask::ClimateOutputBit(4)},
    {538, "HEATER SENSE1", 0},
    {546, "HEATER SENSE2", 0},
};

// Uses a linear search over the four roles and returns null for any other id.
const HeaterRole* HeaterRoleOf(uint16_t id) {
    for (const HeaterRole& role : kHeaterRoles) {
        if (role.id == id) {
            return &role;
        }
    }
    return nullptr;
}

}  // namespace

// Returns null for an unknown id. Create rejects those ids before the constructor passes this name
// to CClimateIO.
const char* CHeaterIO::NameOf(uint16_t id) {
    const HeaterRole* role = HeaterRoleOf(id);
    return role != nullptr ? role->name : nullptr;
}

CHeaterIO::CHeaterIO(uint8_t code, uint16_t id, uint32_t followedBit, const Services& services)
    : CClimateIO(code, id, NameOf(id), followedBit, services) {}

// For example, id 538 has followedBit 0, so it is built with kSenseClass. The object is deleted
// and null is returned when Init fails, so a caller never receives a half-initialised heater.
CHeaterIO* CHeaterIO::Create(uint16_t id, uint16_t boardId, uint32_t packedPoints, bool outputs,
                             const Services& services) {
    const HeaterRole* role = HeaterRoleOf(id);
    if (role == nullptr) {
        return nullptr;
    }
    auto* heater = new CHeaterIO(role->followedBit != 0 ? kControlClass : kSenseClass, id,
                                 role->followedBit, services);
    if (!heater->Init(boardId, packedPoints, outputs)) {
        delete heater;
        return nullptr;
    }
    heater->SetEnabled(1);
    return heater;
}

// Sense peripherals ignore this call. Any nonzero value counts as on: on = 5 stores 1, and that
// value goes to the climate table and, through Polarity, to the board. Each call also restarts the
// settle countdown.
void CHeaterIO::SetOutput(uint8_t on) {
    if (!IsControl()) {
        return;
    }
    commandedOn_ = on != 0 ? 1 : 0;
    services_.tables.SetClimateCurrentState(climateRow_, commandedOn_);
    Write(Polarity(commandedOn_));
    settle_ = kSettleAfterOutput;
}

void CHeaterIO::RegisterRow() {
    // ownsRow_ is set only when registration succeeds; a failure is only printed.
    if (services_.tables.RegisterClimateRow(&climateRow_, "HEATER PASSED", kRowKind, name)) {
        ownsRow_ = true;
    } else {
        DebugPrint("Failed to register %s in Climate Ctrl Table\n", name);
    }
}

void CHeaterIO::CommError() {
    // On a comm error, the aux row keeps the heater's last known on/off level and the climate row
    // shows "COMM ERROR".
    services_.tables.SetAuxIoValue(auxRow_, IsOn() ? 1 : 0);
    services_.tables.SetClimateRowError(climateRow_, "COMM ERROR");
}

void CHeaterIO::Recovered() {
    services_.tables.ClearClimateRowError(climateRow_, "HEATER PASSED");
}

void CHeaterIO::Judge(bool pass) {
    if (pass) {
        services_.tables.ClearClimateRowError(climateRow_, "HEATER PASSED");
    } else {
        services_.tables.SetClimateRowError(climateRow_, "HEATER FAILED");
    }
}
