/*
 * Builds DC I/O board peripherals from their list entries: binary and BCD switches, the blank
 * switch and blank indicator, the fault/OK lamps, the current-message output, and the surge and
 * flow-sensor inputs. Create parses the descriptor into packed point claims. Init attaches to the
 * board through the bridge, claims the points and registers table rows, and the destructor hands
 * all of these back. Update runs on a data reply and turns switch inputs into message activation
 * requests. Poll runs each poll cycle: per-id handlers drive outputs or small state machines kept
 * in ioState, and then the bridge is refreshed. Inputs read 0 when active.
 */
#include "devices/io_based_peripheral.h"

#include <bit>
#include <cstring>
#include <vector>

#include "devices/dcio_board.h"
#include "peripherals/aux_io_index.h"
#include "peripherals/peripheral_catalog.h"
#include "peripherals/peripheral_descriptor.h"
#include "peripherals/peripheral_task.h"
#include "render/activation_request.h"
#include "render/msg_id_code.h"
#include "runtime/debug_print.h"
#include "runtime/random_sequence.h"

namespace {

// The ids of the functions (their names are the catalogue's).
bool IsFunction(uint16_t id) {
    // Only these ids get a name, and so only these can be built by Create.
    switch (id) {
        case 560:
        case 570:
        case 580:
        case 640:
        case 641:
        case 650:
        case 670:
        case 671:
        case 749:
            return true;
        default:
            return (id >= 75 && id <= 80) || (id >= 710 && id <= 720) || (id >= 850 && id <= 863);
    }
}

constexpr uint8_t kChangeable = 3;
constexpr uint8_t kBlankType = 7;
constexpr uint16_t kIoForever = 0xFFFF;
constexpr uint32_t kValidStatus = 4;
constexpr uint32_t kUnselected = 0xFFFF;
constexpr uint8_t kBcdFunctionKind = 3;
constexpr uint8_t kDigitalPort = CPeripheralTables::kDigitalPort;
constexpr uint32_t kLampFault = 1;
constexpr uint32_t kLampOk = 2;

// The bits below `count` (all 32 for 32 or more).
uint32_t Below(unsigned count) {
    // Below(3) is 0b111. The 32-or-more case avoids shifting a 32-bit value by 32.
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
}

// The active (0) inputs among bits 0..count-1: how many, and the highest.
unsigned ActiveInputs(uint32_t inputs, unsigned count, uint32_t* highest) {
    // Inputs are active low. For inputs 0b1010 with count 4, active is 0b0101, which gives 2
    // active inputs with the highest at 2. When none are active, *highest is left as the caller
    // set it.
    const uint32_t active = ~inputs & Below(count);
    if (active != 0) {
        *highest = 31u - unsigned(std::countl_zero(active));
    }
    return unsigned(std::popcount(active));
}

// first .. first + count - 1 as a packed set; false when empty or outside points 24..55.
bool PointRange(uint32_t first, uint32_t count, uint32_t* packed) {
    // First 30 with count 3 packs bits 6 to 8, giving 0x1C0. First 50 with count 7 is refused
    // because only 6 points remain. Checking first against kLastPoint before the subtraction keeps
    // 55 - first + 1 from wrapping.
    if (count == 0 || first < interface_cfg::kFirstPoint || first > interface_cfg::kLastPoint ||
        count > interface_cfg::kLastPoint - first + 1) {
        return false;
    }
    *packed = 0;
    for (uint32_t p = first; p < first + count; ++p) {
        interface_cfg::PointMask(p, packed, false);
    }
    return true;
}

}  // namespace

CIO_BasedPeripheral::CIO_BasedPeripheral(uint16_t id, const Services& services)
    : CPeripheral(kClassCode, id), services_(services) {
    const char* known = IoFunctionName(id);
    name = known != nullptr ? known : "UNKNOWN";
}

// A claim id of 0 means no claim was made. Rows and the power handle are released only while the
// tables are live.
CIO_BasedPeripheral::~CIO_BasedPeripheral() {
    if (claim1_ != 0) {
        bridge_.Release(claim1_);
    }
    if (claim2_ != 0) {
        bridge_.Release(claim2_);
    }
    // The store's strings ended with the kernel of the boot: nothing is written then.
    if (services_.tables.Live()) {
        services_.tables.UnregisterAuxIoPort(auxRow_);
        services_.tables.UnregisterClimateRow(&climateRow_);
        services_.tables.ReleaseFanBit(&fanBit_);
        if (powerHandle_ != 0) {
            services_.power.UnRegisterPowerSupply(powerHandle_);
        }
    }
    powerHandle_ = 0;
}

const char* CIO_BasedPeripheral::IoFunctionName(uint16_t id) {
    return IsFunction(id) ? PeripheralCatalog::FamilyNameOf(id) : nullptr;
}

uint16_t CIO_BasedPeripheral::IoFunctionId(const char* text) {
    const uint16_t id = PeripheralCatalog::IdOf(text);
    return IsFunction(id) ? id : 0;
}

// For switches, a[0] is the first point, a[1] the board and a[2] the point count. The binary and
// BCD switches also take a[3] for priority mode, a[4] for the blank delay, a[5] for the message
// offset and a[6] for momentary. Every other function takes a[0] as its board and gives its claims
// as raw packed words: a[1] and a[3], each with an outputs flag in a[2] and a[4].
CPeripheral* CIO_BasedPeripheral::Create(const pl_list_entry& entry, const Services& services) {
    const uint16_t id = entry.id;
    if (IoFunctionName(id) == nullptr) {
        return nullptr;
    }
    uint32_t a[kPeripheralArgCount] = {};
    ParsePeripheralDescriptor(entry.descriptor, a);
    uint32_t board = 0;
    uint32_t packed = 0;
    std::unique_ptr<interface_cfg> first;
    std::unique_ptr<interface_cfg> second;
    uint16_t divider = 2;
    // Peripherals polled on every second cycle start at a random phase, 0 or 1. The plain binary
    // and BCD switches below are set to divider 1 and counter 1 instead.
    uint16_t counter = uint16_t(RandomSequenceNext() % 2);
    bool usable = true;
    switch (id) {
        case kSwitchBinary:
        case kSwitchBcd:
        case kSwitchBinaryAct:
        case kSwitchBcdAct:
            board = a[1];
            usable = PointRange(a[0], a[2], &packed);
            if (usable) {
                first = std::make_unique<interface_cfg>(
                    packed, false, id == kSwitchBcdAct ? 1u << (a[0] + a[2] - 1 - 24) : 0,
                    id == kSwitchBcdAct ? kBcdFunctionKind : 0);
            }
            if (id == kSwitchBinary || id == kSwitchBcd) {
                divider = 1;
                counter = 1;
            }
            break;
        case kBlankSwitch:
        case kBlankIndicator:
            board = a[1];
            usable = PointRange(a[0], 1, &packed);
            if (usable) {
                // The indicator claims its one point as an output; the blank switch claims it as
                // an input.
                first = std::make_unique<interface_cfg>(packed, id == kBlankIndicator);
            }
            break;
        default:
            // The board must be live before the peripheral is built.
            board = a[0];
            // Other functions must find a live DCIO at their board id before anything is built. An
            // id above 16 bits is refused first, so it cannot be truncated into some other board's
            // id.
            if (board > 0xFFFF ||
                dynamic_cast<DCIO*>(dcio_bridge::FindLive(uint16_t(board))) == nullptr) {
                return nullptr;
            }
            if (a[1] != 0) {
                first = std::make_unique<interface_cfg>(a[1], a[2] != 0);
            }
            if (a[3] != 0) {
                second = std::make_unique<interface_cfg>(a[3], a[4] != 0);
            }
            break;
    }
    // Switch boards come from a[1] without the live check, so only their range is tested here.
    if (!usable || board > 0xFFFF) {
        DebugPrint("%s: points outside the board's 24..55\n", IoFunctionName(id));
        return nullptr;
    }
    auto* peripheral = new CIO_BasedPeripheral(id, services);
    peripheral->pollDivider = divider;
    peripheral->pollCounter = counter;
    if (id == kSwitchBinary || id == kSwitchBcd) {
        peripheral->activateByPriority = a[3] != 0 ? 1 : 0;
        // The blank delay is counted in PollPriority calls, so a[4] of 1 gives 2.
        peripheral->blankDelay = a[4] * 2;
        peripheral->blankCountdown = peripheral->blankDelay;
        peripheral->messageOffset = a[5];
        peripheral->momentary = a[6] != 0 ? 1 : 0;
    }
    peripheral->listSlot = entry.slot;
    peripheral->onCan = 1;
    if (!peripheral->Init(id, uint16_t(board), first.get(), second.get())) {
        delete peripheral;
        return nullptr;
    }
    peripheral->SetEnabled(1);
    return peripheral;
}

// When registration fails, auxRow_ is left as kNone. When it succeeds, the row becomes the first
// entry of this list slot's recorded aux index list, either added or replacing an older one. Init
// reads that entry back into auxRow_ the next time a peripheral is built in this slot.
bool CIO_BasedPeripheral::RegisterAuxRow() {
    CPeripheralTables& tables = services_.tables;
    if (!tables.RegisterAuxIoPort(&auxRow_, kDigitalPort, 2, 1, "%s", name)) {
        auxRow_ = kNone;
        return false;
    }
    const PeripheralObjects objects = StoreObjects(Store());
    std::vector<uint32_t> recorded = ReadAuxIoIndexList(objects, listSlot);
    if (recorded.empty()) {
        recorded.push_back(auxRow_);
    } else {
        recorded.front() = auxRow_;
    }
    WriteAuxIoIndexList(objects, listSlot, recorded);
    return true;
}

bool CIO_BasedPeripheral::Init(uint16_t id, uint16_t board, const interface_cfg* claim1,
                               const interface_cfg* claim2) {
    boardId = board;
    // Claims are attempted only after a successful attach. Without them claim1_ stays 0, and Init
    // fails at its end.
    if (bridge_.Attach(board, this)) {
        claim1_ = claim1 != nullptr ? bridge_.Claim(*claim1) : 0;
        claim2_ = claim2 != nullptr ? bridge_.Claim(*claim2) : 0;
    }
    const std::vector<uint32_t> recorded = ReadAuxIoIndexList(StoreObjects(Store()), listSlot);
    auxRow_ = recorded.empty() ? kNone : recorded.front();
    CPeripheralTables& tables = services_.tables;
    if (IsSurge(id)) {
        // A missing power-supply row is only printed, but a missing aux row fails Init.
        if (!services_.power.RegisterPowerSupply(&powerHandle_, name, "SURGE PASSED", 1)) {
            DebugPrint("Failed to register %s in Power Supply Table\n", name);
        }
        if (!RegisterAuxRow()) {
            state = kInitError;
            return false;
        }
        tables.SetAuxIoValue(auxRow_, 1);
    } else if (id == kSwitchBcd) {
        selectedPosition = kUnselected;
    } else if (IsFlowSensor(id)) {
        if (!tables.RegisterClimateRow(&climateRow_, "INTAKE FAN AND FILTER DIAGNOSTICS PASSED", 2,
                                       name)) {
            DebugPrint("Failed to register %s in Climate Ctrl Table\n", name);
        }
        if (!tables.AllocFanBit(&fanBit_)) {
            DebugPrint("Failed to register fan\n");
        }
        if (!RegisterAuxRow()) {
            DebugPrint("CIO_BasedPeripheral::Init: error, failed to register in aux io table\n");
            state = kInitError;
            return false;
        }
        tables.SetAuxIoValue(auxRow_, 1);
    }
    // Success requires the first claim, whatever else was registered. On failure, Create deletes
    // the object, and the destructor hands back whatever was obtained.
    if (claim1_ != 0) {
        state = kReading;
        return true;
    }
    state = kInitError;
    return false;
}

// Requests

void CIO_BasedPeripheral::BlankRequest(CMsgActivationCode* code, uint8_t priority) {
    // Builds a request for blank message 1 of type 7 that lasts forever, with a zero CRC and a
    // zeroed source address.
    code->duration = kIoForever;
    code->priority = priority;
    code->memoryType = kBlankType;
    code->messageNumber = 1;
    code->crc = 0;
    std::memset(code->sourceAddress, 0, sizeof code->sourceAddress);
    code->Pack();
}

// Each switch position has a table entry. An empty entry selects changeable message position +
// messageOffset + 1, with the CRC taken from that message's row: position 2 with offset 10 gives
// message 13 and CRC row 12. An entry of exactly one ID code's length is unpacked as given. Any
// other length, a position of kPositions or more, or a number outside 1..kChangeableMessages makes
// the call return false with nothing written.
bool CIO_BasedPeripheral::SwitchRequest(uint32_t position, CMsgActivationCode* code) const {
    if (position >= kPositions) {
        return false;
    }
    uint8_t entry[CMsgIDCode::kSize + 1] = {};
    const uint32_t length = Store().ReadText(dbo::switchMessageCode, entry, sizeof entry, position);
    if (length == 0) {
        const uint32_t number = position + messageOffset + 1;
        if (number < 1 || number > kChangeableMessages) {
            return false;
        }
        code->memoryType = kChangeable;
        code->messageNumber = uint16_t(number);
        code->crc = uint16_t(Store().Get(dbo::dmsMessageCRC, number - 1));
    } else if (length == CMsgIDCode::kSize) {
        CMsgIDCode id;
        id.Unpack(entry);
        code->memoryType = id.memoryType;
        code->messageNumber = id.messageNumber;
        code->crc = id.crc;
    } else {
        return false;
    }
    code->duration = kIoForever;
    code->priority = kSwitchPriority;
    std::memset(code->sourceAddress, 0, sizeof code->sourceAddress);
    code->Pack();
    return true;
}

void CIO_BasedPeripheral::WriteActivation(const CMsgActivationCode& code) {
    WriteActivationRequest(Store(), kActivationSlot, kSourceModeExternal, kOriginExternal, code);
}

bool CIO_BasedPeripheral::ActivatePosition(uint32_t position) {
    CMsgActivationCode code;
    if (!SwitchRequest(position, &code)) {
        return false;
    }
    WriteActivation(code);
    return true;
}

// Update: fresh inputs from the board

void CIO_BasedPeripheral::Update() {
    // Only a data reply from the board counts as fresh inputs. A binary switch in priority mode is
    // handled by PollPriority instead.
    if (bridge_.LastReplyKind() != DCIO::kDataReply) {
        return;
    }
    state = kValid;
    const uint32_t inputs = bridge_.ReadInputs(claim1_);
    pointCount = bridge_.PointCount(claim1_);
    switch (peripheralId) {
        case kSwitchBinary:
            if (activateByPriority == 0) {
                UpdateBinary(inputs);
            }
            break;
        case kSwitchBinaryAct:
            UpdateBinaryAct(inputs);
            break;
        case kSwitchBcdAct:
            UpdateBcdAct(inputs);
            break;
        case kSwitchBcd:
            UpdateBcd(inputs);
            break;
        default:
            break;
    }
}

// ioState 1 means a position's message has been activated. A momentary switch drops back at once
// without blanking. A maintained switch blanks when its selected input reads high again. The
// selectedPosition < 32 test keeps the shift in range while selectedPosition is still kUnselected.
void CIO_BasedPeripheral::UpdateBinary(uint32_t inputs) {
    if (ioState == 1) {
        if (momentary != 0) {
            ioState = 0;
        } else if (selectedPosition < 32 && (inputs >> selectedPosition & 1u) != 0) {
            CMsgActivationCode blank;
            BlankRequest(&blank, kSwitchPriority);
            WriteActivation(blank);
            ioState = 0;
        }
        return;
    }
    // Exactly one pressed input activates. With 4 points and inputs 0b1011, only bit 2 is active,
    // so position 2 is activated. When two are pressed, selectedPosition follows the highest one
    // but nothing is activated.
    uint32_t highest = 0;
    const unsigned active = ActiveInputs(inputs, pointCount, &highest);
    if (active > 0) {
        selectedPosition = highest;
    }
    if (active == 1 && ActivatePosition(highest)) {
        ioState = 1;
    }
}

// The last point is the strobe. Nothing is chosen while it reads high, and its release blanks an
// activated message. The position is taken from the other points. With 5 points, bit 4 is the
// strobe and bits 0 to 3 choose.
void CIO_BasedPeripheral::UpdateBinaryAct(uint32_t inputs) {
    if (pointCount == 0) {
        return;
    }
    const bool strobeReleased = (inputs >> (pointCount - 1) & 1u) != 0;
    if (ioState == 1) {
        if (strobeReleased) {
            CMsgActivationCode blank;
            BlankRequest(&blank, kSwitchPriority);
            WriteActivation(blank);
            ioState = 0;
        }
        return;
    }
    if (strobeReleased) {
        return;
    }
    uint32_t highest = 0;
    const unsigned active = ActiveInputs(inputs, pointCount - 1u, &highest);
    if (active > 0) {
        selectedPosition = highest;
    }
    if (active == 1 && ActivatePosition(highest)) {
        ioState = 1;
    }
}

// While the strobe is held, the other points are read as an active-low binary number. With 5
// points and inputs 0b01010, the strobe (bit 4) is 0, so it is held, and the value is 0b0101 = 5,
// which gives messageNumber 6 and position 5. Values of kPositions or more are dropped. Releasing
// the strobe only re-arms the switch; it does not blank.
void CIO_BasedPeripheral::UpdateBcdAct(uint32_t inputs) {
    if (pointCount == 0) {
        return;
    }
    const bool strobeReleased = (inputs >> (pointCount - 1) & 1u) != 0;
    if (ioState == 1) {
        if (strobeReleased) {
            DebugPrintLevel1("switch to wait for activate\n");
            ioState = 0;
        }
        return;
    }
    if (strobeReleased) {
        return;
    }
    const uint32_t value = ~inputs & Below(pointCount - 1u);
    if (value >= kPositions) {
        return;
    }
    messageNumber = value + 1;
    if (ActivatePosition(value)) {
        ioState = 1;
    }
}

// Points above pointCount are forced high, so ~held keeps only active data bits. For 4 points and
// inputs 0b1100, ~held is 3. A maintained switch activates position 3 each time the value changes,
// 0 included, and the kUnselected start makes the first read count as a change. A momentary switch
// treats 0 as nothing pressed, activates position 2 here, and then waits until every point is
// released.
void CIO_BasedPeripheral::UpdateBcd(uint32_t inputs) {
    const uint32_t held = inputs | ~Below(pointCount);
    if (momentary == 0) {
        const uint32_t value = ~held;
        if (value != selectedPosition) {
            selectedPosition = value;
            ActivatePosition(value);
        }
        return;
    }
    if (ioState == 1) {
        if (held == 0xFFFFFFFFu) {
            ioState = 0;
        }
        return;
    }
    const uint32_t value = ~held;
    if (value == 0) {
        return;
    }
    selectedPosition = value - 1;
    if (ActivatePosition(value - 1)) {
        ioState = 1;
    }
}

// Poll

void CIO_BasedPeripheral::Poll() {
    // Peripherals in states at or below kReading are not polled. Otherwise the board's state is
    // copied in, the handler runs, and the bridge is then refreshed.
    if (state <= kReading) {
        return;
    }
    if (const DCIO* board = bridge_.Board()) {
        state = board->state;
    }
    const uint32_t inputs = bridge_.ReadInputs(claim1_);
    if (IsSurge(peripheralId)) {
        PollSurge(inputs);
    } else {
        switch (peripheralId) {
            case kSwitchBinary:
                if (activateByPriority != 0) {
                    PollPriority();
                }
                break;
            case kBlankSwitch:
                PollBlankSwitch(inputs);
                break;
            case kBlankIndicator:
                PollIndicator();
                break;
            case kFaultOkLamps:
                PollLamps();
                break;
            case kCurrentMessage:
                PollCurrentMessage();
                break;
            default:
                break;
        }
    }
    bridge_.Refresh();
}

// Any nonzero input counts down the debounce for one poll each; once it reaches 0, every further
// nonzero poll writes the surge failure and zero voltage. Only an all-zero read clears the
// failure, marks the aux row 1 and reloads the debounce.
void CIO_BasedPeripheral::PollSurge(uint32_t inputs) {
    CPeripheralTables& tables = services_.tables;
    if (inputs == 0) {
        tables.SetAuxIoValue(auxRow_, 1);
        services_.power.ClearPowerSupplyError(powerHandle_, "SURGE PASSED");
        debounce = kDebounce;
        ioState = 0;
        return;
    }
    if (debounce != 0) {
        --debounce;
        return;
    }
    tables.SetAuxIoValue(auxRow_, 0);
    services_.power.SetPowerSupplyError(powerHandle_, 3, "SURGE FAILED");
    services_.power.SetPowerSupplyVoltage(powerHandle_, 0);
    ioState = 1;
}

// No pressed input yields a blank request, and more than one makes the call return false. A
// changeable message whose status is not valid is swapped for the blank, so the switch never
// activates an unusable message.
bool CIO_BasedPeripheral::ReadSwitch(CMsgActivationCode* request) {
    const uint32_t inputs = bridge_.ReadInputs(claim1_);
    pointCount = bridge_.PointCount(claim1_);
    uint32_t highest = 0;
    const unsigned active = ActiveInputs(inputs, pointCount, &highest);
    if (active == 0) {
        BlankRequest(request, kSwitchPriority);
        return true;
    }
    if (active > 1) {
        return false;
    }
    selectedPosition = highest;
    if (!SwitchRequest(highest, request)) {
        return false;
    }
    if (request->memoryType == kChangeable &&
        Store().Get(dbo::dmsMessageStatus, request->messageNumber - 1u) != kValidStatus) {
        DebugPrintLevel1("status of %d not valid\r\n", int(request->messageNumber) - 1);
        request->memoryType = kBlankType;
        request->messageNumber = 1;
        request->crc = 0;
        request->Pack();
    }
    return true;
}

// The source must be exactly one ID code long. Only its type and number are compared; the CRC is
// not.
bool CIO_BasedPeripheral::IsCurrentMessage(const CMsgActivationCode& request) const {
    uint8_t source[CMsgIDCode::kSize + 1] = {};
    if (Store().ReadText(dbo::dmsMsgTableSource, source, sizeof source) != CMsgIDCode::kSize) {
        return false;
    }
    CMsgIDCode current;
    current.Unpack(source);
    return current.memoryType == request.memoryType &&
           current.messageNumber == request.messageNumber;
}

// Nothing is written when the switch read fails, when the running priority is higher than the
// request's, or when the sign already shows the requested message. A blank waits blankDelay polls
// that see it before being written, and the countdown reloads only when a message is written. With
// blankDelay 2, the blank goes out on the second such poll.
void CIO_BasedPeripheral::PollPriority() {
    CMsgActivationCode request;
    if (!ReadSwitch(&request) ||
        Store().Get(dbo::currentBufferRunTimePriority) > request.priority ||
        IsCurrentMessage(request)) {
        return;
    }
    if (request.memoryType == kBlankType && request.messageNumber == 1) {
        if (blankCountdown > 0) {
            --blankCountdown;
        }
        if (blankCountdown == 0) {
            WriteActivation(request);
        }
        return;
    }
    WriteActivation(request);
    blankCountdown = blankDelay;
}

// The press must read active on three successive polls, moving ioState from 0 to 1 to 2 and then
// firing. An inactive read on the way drops ioState back to 0. After firing, ioState 3 holds until
// the button is released. Firing sets the indicator's ioState to 1 so that its next PollIndicator
// writes 0.
void CIO_BasedPeripheral::PollBlankSwitch(uint32_t inputs) {
    const bool active = (inputs & 1u) == 0;
    switch (ioState) {
        case 0:
            if (debounce != 0) {
                --debounce;
            } else if (active) {
                ioState = 1;
            }
            break;
        case 1:
            ioState = active ? 2 : 0;
            break;
        case 2:
            if (active) {
                CMsgActivationCode blank;
                BlankRequest(&blank, kBlankPriority);
                WriteActivation(blank);
                if (auto* indicator = dynamic_cast<CIO_BasedPeripheral*>(
                        dcio_bridge::FindLive(kBlankIndicator))) {
                    indicator->ioState = 1;
                }
                ioState = 3;
                // After the blank request it announces.
                if (services_.sendTrap != nullptr) {
                    services_.sendTrap(kBlankButtonTrap);
                }
            } else {
                ioState = 0;
            }
            break;
        case 3:
            if (!active) {
                ioState = 0;
            }
            break;
        default:
            ioState = 0;
            break;
    }
}

// After a blank, 0 is written once. ioState 2 then holds until the message source mode leaves
// external, and from then on 1 is written on every poll.
void CIO_BasedPeripheral::PollIndicator() {
    if (ioState == 1) {
        WriteOutputs(0);
        ioState = 2;
    } else if (ioState == 2) {
        if (Store().Get(dbo::dmsMsgSourceMode) != kSourceModeExternal) {
            ioState = 0;
        }
    } else {
        WriteOutputs(1);
    }
}

// ioState 1 is the fault side and anything else the OK side. Errors or mode 2 switch to fault.
// Only zero errors with mode 1 switch back. The shutdown bit writes the fault level before the
// side's own write.
void CIO_BasedPeripheral::PollLamps() {
    const CPeripheralTask* task = PeripheralTask();
    const uint32_t word = task != nullptr ? task->outputWord : 0;
    const uint32_t mode = word >> CPeripheralTask::kModeShift;
    const uint32_t errors = Store().Get(dbo::shortErrorStatus);
    if ((word & CPeripheralTask::kShutdownOutputs) != 0) {
        WriteOutputs(kLampFault);
    }
    if (ioState == 1) {
        WriteOutputs(kLampFault);
        if (errors == 0 && mode == 1) {
            ioState = 2;
        }
    } else {
        WriteOutputs(kLampOk);
        if (errors != 0 || mode == 2) {
            ioState = 1;
        }
    }
}

// A source shorter than one ID code is ignored; a longer one is accepted. Message n is written as
// output value n - 1.
void CIO_BasedPeripheral::PollCurrentMessage() {
    uint8_t source[CMsgIDCode::kSize + 1] = {};
    if (Store().ReadText(dbo::dmsMsgTableSource, source, sizeof source) < CMsgIDCode::kSize) {
        return;
    }
    CMsgIDCode current;
    current.Unpack(source);
    messageNumber = current.messageNumber;
    WriteOutputs(messageNumber - 1u);
}
