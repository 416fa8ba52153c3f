/*
 * Drives sign-housing fans on DC I/O points. A fixed role table gives each peripheral id its name,
 * the climate output bit it follows (zero for sense peripherals) and its climate row kind. Create
 * builds a fan only for a listed id whose board accepts its points, then takes a fan failure bit.
 * SetOutput puts the commanded state into the tables and store and writes the points, alternating
 * between two points when the feature bit is set; IdleCycle counts polls and swaps the pair when
 * the count runs out.
 */
#include "devices/fan_io.h"

#include "peripherals/peripheral_task.h"
#include "runtime/debug_print.h"

namespace {

struct Role {
    uint16_t id;
    const char* name;
    uint32_t followedBit;  // 0: a sense peripheral
    uint8_t rowKind;
};

constexpr uint32_t kOutput0 = CPeripheralTask::ClimateOutputBit(0);
constexpr Role kRoles[] = {
    {508, "FAN1", kOutput0, 2},
    {509, "FAN2", kOutput0, 2},
    {510, "FAN3", kOutput0, 2},
    {511, "FAN4", kOutput0, 2},
    {512, "FAN5", kOutput0, 2},
    {513, "FAN6", kOutput0, 2},
    {518, "FAN7", CPeripheralTask::ClimateOutputBit(2), 3},
    {526, "FAN8", CPeripheralTask::ClimateOutputBit(1), 3},
    {514, "FAN SENSE1", 0, 0},
    {522, "FAN SENSE2", 0, 0},
    {530, "FAN SENSE3", 0, 0},
};
constexpr uint32_t kFanOn = 1;
constexpr uint32_t kFanOff = 2;
constexpr uint32_t kBurnIn = CPeripheralTask::kBurnInOverride;

const Role* RoleOf(uint16_t id) {
    for (const Role& role : kRoles) {
        if (role.id == id) {
            return &role;
        }
    }
    return nullptr;
}

bool FlowSensorLive() {
    // Scans ids 710 to 719, then jumps from 719 to 850 and goes on to 863; any live peripheral
    // there counts as a flow sensor.
    for (uint16_t id = 710; id <= 863; id = id == 719 ? 850 : id + 1) {
        if (dcio_bridge::FindLive(id) != nullptr) {
            return true;
        }
    }
    return false;
}

}  // namespace

const char* CFanIO::NameOf(uint16_t id) {
    const Role* role = RoleOf(id);
    return role != nullptr ? role->name : nullptr;
}

CFanIO::CFanIO(uint8_t code, uint16_t id, uint32_t followedBit, const Services& services)
    : CClimateIO(code, id, NameOf(id), followedBit, services) {}

CFanIO::~CFanIO() {
    if (services_.tables.Live()) {
        services_.tables.ReleaseFanBit(&fanBit_);
    }
}

CFanIO* CFanIO::Create(uint16_t id, uint16_t boardId, uint32_t packedPoints, bool outputs,
                       const Services& services) {
    const Role* role = RoleOf(id);
    if (role == nullptr) {
        return nullptr;
    }
    auto* fan = new CFanIO(role->followedBit != 0 ? kControlClass : kSenseClass, id,
                           role->followedBit, services);
    if (!fan->Init(boardId, packedPoints, outputs)) {
        delete fan;
        return nullptr;
    }
    // A failed fan bit allocation is only printed; the fan is still enabled and returned.
    if (!services.tables.AllocFanBit(&fan->fanBit_)) {
        DebugPrint("Failed to register fan\n");
    }
    fan->SetEnabled(1);
    return fan;
}

bool CFanIO::Alternating() const {
    return (Store().Get(dbo::brenSpecialFeatureSet) & kAlternate) != 0;
}

void CFanIO::SetOutput(uint8_t on) {
    if (!IsControl()) {
        return;
    }
    CPeripheralTables& tables = services_.tables;
    commandedOn_ = on != 0 ? 1 : 0;
    tables.SetClimateCurrentState(climateRow_, commandedOn_);
    Store().Set(dbo::nvdotOutputState1, commandedOn_ != 0 ? kFanOn : kFanOff, kDbNotify);
    tables.SetAuxIoValue(auxRow_, commandedOn_);
    const uint32_t level = Polarity(commandedOn_);
    // When alternating, phase 0 writes 1 (first point) and moves to 1, phase 1 writes 2 (second
    // point) and moves to 0, and the test phase writes 3 (both). Only a level of 1 counts as on,
    // so any other level writes 0 and stops the cycle.
    if (!Alternating()) {
        Write(level);
    } else if (level == 1) {
        if (phase_ == kBothPhase) {
            Write(3);
        } else if (phase_ == 1) {
            Write(2);
            phase_ = 0;
        } else {
            Write(1);
            phase_ = 1;
        }
        const bool burnIn = services_.outputWord != nullptr && (*services_.outputWord & kBurnIn);
        // The countdown restarts on each switch-on: 28800 polls, or 120 while the burn-in bit is
        // set in the task's output word.
        cycle_ = burnIn ? kBurnInCyclePolls : kCyclePolls;
    } else {
        Write(0);
        cycle_ = 0;
    }
    settle_ = kSettleAfterOutput;
}

void CFanIO::IdleCycle() {
    if (!Alternating() || commandedOn_ == 0 || cycle_ == 0) {
        return;
    }
    if (--cycle_ == 0) {
        // Ending a test's both-points phase at 0 makes the following SetOutput(1) drive the first
        // point.
        if (phase_ == kBothPhase) {
            phase_ = 0;
        }
        SetOutput(1);
        services_.tables.SetClimateCurrentState(climateRow_, 1);
    }
}

void CFanIO::RegisterRow() {
    const Role* role = RoleOf(peripheralId);
    CPeripheralTables& tables = services_.tables;
    // Kind-2 rows are skipped while a flow sensor is live; role is used unchecked because Create
    // only builds fans for ids in the role table.
    if (role->rowKind == 2 && FlowSensorLive()) {
        return;
    }
    if (!tables.RegisterClimateRow(&climateRow_, "FANS PASSED", role->rowKind, name)) {
        DebugPrint("Failed to register %s in Climate Ctrl Table\n", name);
        return;
    }
    ownsRow_ = true;
    if (role->rowKind == 2 &&
        dcio_bridge::FindLive(uint16_t(peripheralId + kSenseOffset)) == nullptr) {
        tables.SetClimateErrorStatus(climateRow_, kNotMonitored);
        tables.SetClimateMfrStatus(climateRow_, "FANS NOT MONITORED");
    }
}

void CFanIO::CommError() {
    services_.tables.SetAuxIoValue(auxRow_, 0);
    services_.tables.SetFanError(fanBit_, climateRow_, "COMM ERROR");
}

void CFanIO::Recovered() {
    services_.tables.ClearFanError(fanBit_, climateRow_, "FANS PASSED");
}

void CFanIO::Judge(bool pass) {
    if (pass) {
        services_.tables.ClearFanError(fanBit_, climateRow_, "FANS PASSED");
    } else {
        services_.tables.SetFanError(fanBit_, climateRow_, "FANS FAILED");
    }
}
