/*
 * Creates the boards and minis from list entries and drives each one's CAN exchange. Every Poll
 * first drains replies, which move the protocol state, then PrepareFrame picks at most one
 * eight-octet frame for the board's own id. Set-up runs identification, an optional configuration
 * step and bank modes, then beacon and function set-up where supported. Running frames then choose
 * among outputs, shared sync and data requests. Owners sit in fixed slots; adding or removing one
 * restarts the protocol, and each data reply updates every owner, while a count of reply-less
 * polls drives bus resets and COMM ERROR.
 */
#include "devices/dcio_board.h"

#include <cstring>

#include "devices/dcio_beacon.h"
#include "devices/dcio_bridge.h"
#include "peripherals/can_layer.h"
#include "peripherals/peripheral_catalog.h"
#include "peripherals/peripheral_descriptor.h"
#include "runtime/debug_print.h"
#include "runtime/random_sequence.h"

namespace {

// Ids 50-56 may take the configuration step and 50-55 the beacon and function set-up (both from
// version 5); board 54 and mini 590 given bus kind 0 get kinds 2 and 4.
constexpr uint16_t kFirstBoard = 50;
constexpr uint16_t kLastSetUpBoard = 55;
constexpr uint16_t kLastBoard = 56;
constexpr uint16_t kBoardOnSensorBus = 54;
constexpr uint16_t kMiniOnPanelBus = 590;
constexpr uint8_t kSensorBusResetKind = 2;
constexpr uint8_t kControlPanelBusKind = 4;
constexpr uint16_t kSetUpVersion = 5;
constexpr uint16_t kSyncVersion = 6;
constexpr uint8_t kIdentificationLength = 7;
constexpr unsigned kMaxSendPasses = 255;
constexpr uint8_t kFunctionSteps = 15;
constexpr uint8_t kFunctionBanks[3] = {0, 1, 3};
constexpr uint8_t kFunctionTypes[DCIO::kFunctionKinds] = {4, 4, 1, 2, 3};
constexpr uint8_t kMiniBanks[4] = {DCIO::kInputBank, DCIO::kOutputBank, DCIO::kInputBank,
                                   DCIO::kInputBank};

// One sync countdown is shared by every board: each running frame of a syncing board counts it
// down, so sync frames come once per kSyncPeriod such frames across all of them.
uint8_t g_SyncCounter = DCIO::kSyncPeriod;

// Every frame is eight octets: code, 01, 01, then up to five octets of rest, zero-filled.
void Fill(uint8_t* frame, uint8_t code, const uint8_t* rest = nullptr, size_t restLength = 0) {
    std::memset(frame, 0, 8);
    frame[0] = code;
    frame[1] = 0x01;
    frame[2] = 0x01;
    if (rest != nullptr) {
        std::memcpy(frame + 3, rest, restLength);
    }
}

}  // namespace

DCIO::DCIO(uint8_t code, uint16_t id) : CPeripheral(code, id) {
    const char* known = NameOf(id);
    name = known != nullptr ? known : "UNKNOWN";
}

DCIO::~DCIO() {
    for (Owner& owner : owners_) {
        if (owner.bridge != nullptr) {
            owner.bridge->BoardGone(this);
        }
    }
    if (deviceRegistered_) {
        g_CanCore.UnregisterDevice(this);
    }
}

// Boards 50-56 and the minis 590-595; their names are the catalogue's.
const char* DCIO::NameOf(uint16_t id) {
    const bool board = (id >= 50 && id <= 56) || (id >= 590 && id <= 595);
    return board ? PeripheralCatalog::FamilyNameOf(id) : nullptr;
}

uint16_t DCIO::IdOf(const char* text) {
    const uint16_t id = PeripheralCatalog::IdOf(text);
    return NameOf(id) != nullptr ? id : 0;
}

bool DCIO::IsMini(uint16_t id) {
    return (id >= 590 && id <= 595) || (id >= 170 && id <= 175);
}

void DCIO::ResetSharedSyncCounter() {
    g_SyncCounter = kSyncPeriod;
}

namespace {

CPeripheral* Finish(DCIO* board, const pl_list_entry& entry, uint32_t kind, uint32_t sub,
                    const uint32_t (&modes)[4]) {
    board->busKind = uint8_t(kind);
    board->busName = CanBusName(board->busKind);
    board->subAddress = uint8_t(sub);
    board->pollDivider = DCIO::kPollDivider;
    board->pollCounter = uint16_t(RandomSequenceNext() % DCIO::kPollDivider);
    board->listSlot = entry.slot;
    board->onCan = 1;
    // A mode beyond one octet is no mode: refused as a wrong one.
    bool ok = kind <= 0xFF && sub <= 0xFF;
    uint8_t octets[4] = {};
    for (int i = 0; i < 4; ++i) {
        ok = ok && modes[i] <= 0xFF;
        octets[i] = uint8_t(modes[i]);
    }
    // Configure may already have registered the device; deleting the refused board unregisters it
    // in the destructor, and the caller gets null.
    if (!ok || !board->Configure(octets[0], octets[1], octets[2], octets[3])) {
        board->state = CPeripheral::kInitError;
        delete board;
        return nullptr;
    }
    board->SetEnabled(1);
    return board;
}

}  // namespace

CPeripheral* DCIO::Create(const pl_list_entry& entry) {
    if (PeripheralCatalog::ClassOf(entry.id) != kClassCode || NameOf(entry.id) == nullptr) {
        return nullptr;
    }
    uint32_t args[kPeripheralArgCount] = {};
    ParsePeripheralDescriptor(entry.descriptor, args);
    auto* board = new DCIO(kClassCode, entry.id);
    // Descriptor arguments: 0 own id (the identifier requests are sent with), 1-4 bank modes, 5
    // bus kind, 6 sub-address.
    board->ownId = args[0];
    uint32_t kind = args[5];
    if (entry.id == kBoardOnSensorBus && kind == 0) {
        kind = kSensorBusResetKind;
    }
    return Finish(board, entry, kind, args[6], {args[1], args[2], args[3], args[4]});
}

CPeripheral* DCIO::CreateMini(const pl_list_entry& entry) {
    if (PeripheralCatalog::ClassOf(entry.id) != kMiniClassCode || NameOf(entry.id) == nullptr) {
        return nullptr;
    }
    uint32_t args[kPeripheralArgCount] = {};
    ParsePeripheralDescriptor(entry.descriptor, args);
    auto* board = new DCIO(kMiniClassCode, entry.id);
    board->ownId = args[0];
    // A mini's descriptor holds only own id, bus kind and sub-address; its bank modes are fixed as
    // input, output, input, input.
    uint32_t kind = args[1];
    if (entry.id == kMiniOnPanelBus && kind == 0) {
        kind = kControlPanelBusKind;
    }
    return Finish(board, entry, kind, args[2],
                  {kMiniBanks[0], kMiniBanks[1], kMiniBanks[2], kMiniBanks[3]});
}

bool DCIO::Configure(uint8_t mode0, uint8_t mode1, uint8_t mode2, uint8_t mode3) {
    deviceName = name;
    if (!deviceRegistered_) {
        deviceRegistered_ = g_CanCore.RegisterDevice(this);
    }
    const uint8_t modes[4] = {mode0, mode1, mode2, mode3};
    for (uint8_t mode : modes) {
        if (mode != kInputBank && mode != kOutputBank) {
            state = kInitError;
            return false;
        }
    }
    // Modes are stored only once all four are valid; bankDirection_ gets 0xFF for each output bank
    // and 0 for each input bank at offsets 3 to 6.
    for (unsigned bank = 0; bank < 4; ++bank) {
        bankModes_[bank] = modes[bank];
        bankDirection_[3 + bank] = modes[bank] == kOutputBank ? 0xFF : 0x00;
    }
    state = kReading;
    return true;
}

void DCIO::AddOwner(CPeripheral* owner, dcio_bridge* bridge) {
    // The first free slot is taken; with all slots in use the owner is not added and nothing
    // restarts.
    for (Owner& entry : owners_) {
        if (entry.peripheral == nullptr) {
            entry = {owner, bridge};
            ownersChanged_ = true;
            return;
        }
    }
}

void DCIO::RemoveOwner(CPeripheral* owner) {
    for (Owner& entry : owners_) {
        if (entry.peripheral == owner && owner != nullptr) {
            entry = {};
            ownersChanged_ = true;
        }
    }
}

unsigned DCIO::OwnerCount() const {
    unsigned n = 0;
    for (const Owner& entry : owners_) {
        n += entry.peripheral != nullptr ? 1 : 0;
    }
    return n;
}

bool DCIO::SupportsSetUp() const {
    return peripheralId >= kFirstBoard && peripheralId <= kLastSetUpBoard &&
           Version() >= kSetUpVersion;
}

void DCIO::StartOver() {
    protocolState_ = kIdentify;
    nextStep_ = kStepIdentify;
    silence_ = 0;
    busResets_ = 0;
    outputsChanged_ = false;
    beaconSync_ = false;
    inputsFresh_ = false;
    ownersChanged_ = false;
    // The pending output frame is reset to the bare output command, and with outputsChanged_ false
    // no output frame goes out until it is set again.
    Fill(outputFrame_, kOutputCommand);
}

void DCIO::Poll() {
    if (state < kReading) {
        return;
    }
    // Replies are handled first so the chosen frame reflects them; an owner change then discards
    // that progress and starts from identification.
    ProcessReplies();
    if (ownersChanged_) {
        StartOver();
    }
    uint8_t frame[8];
    if (PrepareFrame(frame)) {
        can_packet request;
        request.identifier = ownId;
        request.length = 8;
        std::memcpy(request.data, frame, 8);
        Send(request);
    }
    CountSilence();
}

bool DCIO::PrepareFrame(uint8_t* frame) {
    // Each pass follows a step that moves on without sending; the 255-pass cap bounds that chain,
    // and false means nothing is sent this poll. A step value above kStepWait falls back to the
    // running step.
    for (unsigned pass = 0; pass < kMaxSendPasses; ++pass) {
        if (nextStep_ > kStepWait) {
            nextStep_ = kStepRun;
        }
        switch (nextStep_) {
            // The identification request is re-sent each poll until a reply moves the step on, and
            // it restarts the beacon and function scans.
            case kStepIdentify:
                beaconIndex_ = 0;
                functionStep_ = 0;
                Fill(frame, kIdentificationRequest);
                return true;
            case kStepConfigure: {
                const uint8_t rest[5] = {0, 0, 0, 0, 0x07};
                Fill(frame, kConfiguration, rest, sizeof rest);
                waitCountdown_ = kConfigurationWait;
                nextStep_ = kStepWait;
                return true;
            }
            case kStepWait:
                // With a wait count of W, the next W-1 polls send nothing and the configuration
                // goes out again on the W-th, until a reply moves the step on.
                if (waitCountdown_ > 1) {
                    --waitCountdown_;
                    return false;
                }
                waitCountdown_ = 0;
                nextStep_ = kStepConfigure;
                continue;
            case kStepBanks:
                Fill(frame, kConfiguration, bankModes_, 4);
                // The bank frame is re-sent each poll until accepted; awaitingBankAck_ lets
                // ProcessReply accept any reply code with both top bits set.
                awaitingBankAck_ = true;
                return true;
            case kStepBeacons:
                if (!SupportsSetUp()) {
                    protocolState_ = kRunning;
                    nextStep_ = kStepRun;
                    continue;
                }
                if (BeaconFrame(frame)) {
                    return true;
                }
                protocolState_ = nextStep_ = kStepFunctions;
                continue;
            case kStepFunctions:
                if (SupportsSetUp() && FunctionFrame(frame)) {
                    return true;
                }
                protocolState_ = kRunning;
                nextStep_ = kStepRun;
                continue;
            case kStepRun:
                return RunningFrame(frame);
            default:
                nextStep_ = kStepRun;
                continue;
        }
    }
    return false;
}

bool DCIO::BeaconFrame(uint8_t* frame) {
    // The scan resumes after the last beacon sent and takes only class kBeacon owners that
    // implement dcio_beacon; each beacon overwrites beaconSync_, so the last one sent decides it.
    for (unsigned i = beaconIndex_; i < kMaxOwners; ++i) {
        CPeripheral* owner = owners_[i].peripheral;
        if (owner == nullptr || owner->classCode != peripheral_class::kBeacon) {
            continue;
        }
        const auto* beacon = dynamic_cast<const dcio_beacon*>(owner);
        if (beacon == nullptr) {
            continue;
        }
        beaconSync_ = Version() >= kSyncVersion && beacon->BeaconSynchronisation() != 0;
        beaconIndex_ = i + 1;
        Fill(frame, kConfiguration, beacon->BeaconSetUp(), dcio_beacon::kSetUpOctets);
        return true;
    }
    beaconIndex_ = kMaxOwners;
    return false;
}

bool DCIO::FunctionFrame(uint8_t* frame) {
    // Step 7, for example, gives kind 2 on bank 1 with type 1; a zero octet is skipped, and the
    // step advances before return so each call resumes after its frame.
    while (functionStep_ < kFunctionSteps) {
        const uint8_t step = functionStep_++;
        const unsigned kind = step / 3;
        const uint8_t bank = kFunctionBanks[step % 3];
        // Bank 2 is never sent; bank 3 only while it is an input bank.
        if (bank == 3 && bankModes_[3] != kInputBank) {
            continue;
        }
        const uint8_t octet = functionSets_[kind][3 + bank];
        if (octet != 0) {
            const uint8_t rest[5] = {bank, octet, 0, 0, kFunctionTypes[kind]};
            Fill(frame, kConfiguration, rest, sizeof rest);
            return true;
        }
    }
    return false;
}

bool DCIO::RunningFrame(uint8_t* frame) {
    // A pending output frame is sent once, ahead of anything else; every other running poll sends
    // a sync or a data request.
    if (outputsChanged_) {
        outputsChanged_ = false;
        std::memcpy(frame, outputFrame_, 8);
        return true;
    }
    if (beaconSync_) {
        if (--g_SyncCounter == 0) {
            g_SyncCounter = kSyncPeriod;
            Fill(frame, kSynchronisation);
            return true;
        }
    }
    Fill(frame, kDataRequest);
    return true;
}

void DCIO::CountSilence() {
    const bool resets = (busKind & kBusResetKind) != 0;
    // Bus resets happen only on bus kinds with the reset bit, at 20, 40 and 60 silent polls and
    // again at the limit, all capped by kMaxBusResets; only a reply clears busResets_, so the cap
    // spans repeated timeouts.
    if (silence_ < kSilenceLimit) {
        ++silence_;
        if (resets && busResets_ < kMaxBusResets &&
            (silence_ == 20 || silence_ == 40 || silence_ == 60)) {
            ++busResets_;
            ResetBus();
        }
    }
    if (silence_ >= kSilenceLimit) {
        DebugPrintLevel1("Warning: Comm Timeout %d\n", int(peripheralId));
        silence_ = 0;
        state = kCommError;
        if (resets && busResets_ < kMaxBusResets) {
            ++busResets_;
            ResetBus();
        }
    }
}

void DCIO::ProcessReplies() {
    can_packet popped;
    while (PopReceived(&popped)) {
        // Octets past the frame's length read 0.
        can_packet reply;
        reply.Copy(popped);
        ProcessReply(reply);
        // Owners are updated after each data reply whatever the protocol state; inputsFresh_ is
        // true then only in the running state.
        if (reply.length > 0 && reply.data[0] == kDataReply) {
            for (Owner& owner : owners_) {
                if (owner.peripheral != nullptr) {
                    owner.peripheral->Update();
                }
            }
        }
    }
}

void DCIO::ProcessReply(const can_packet& reply) {
    // Any reply, even an unexpected one, restarts the silence and reset counts; freshness lasts
    // only until the next reply.
    inputsFresh_ = false;
    silence_ = 0;
    busResets_ = 0;
    if (state < kValid) {
        state = kReadingAgain;
    }
    const int code = reply.length > 0 ? reply.data[0] : -1;
    switch (protocolState_) {
        case kIdentify:
            if (code != kIdentificationReply || reply.length < kIdentificationLength) {
                break;
            }
            // Octets 5 and 6 form spare big-endian: 0x01 and 0x02 give 258.
            spare = uint16_t(reply.data[5] << 8 | reply.data[6]);
            // Minis skip set-up; boards 50-56 of version 5 or later, except kScb, are configured
            // first; others go straight to bank set-up.
            if (IsMini(peripheralId)) {
                protocolState_ = kRunning;
                nextStep_ = kStepRun;
            } else if (peripheralId >= kFirstBoard && peripheralId <= kLastBoard &&
                       Version() >= kSetUpVersion && peripheralId != kScb) {
                protocolState_ = nextStep_ = kStepConfigure;
            } else {
                protocolState_ = nextStep_ = kStepBanks;
            }
            break;
        case kAwaitConfiguration:
            if (code == kConfigurationAck) {
                awaitingBankAck_ = false;
                protocolState_ = nextStep_ = kStepBanks;
            }
            break;
        case kBankSetUp:
            if (code == kConfigurationAck ||
                (awaitingBankAck_ && code >= 0 && (code & 0xC0) == 0xC0)) {
                if (SupportsSetUp()) {
                    protocolState_ = nextStep_ = kStepBeacons;
                } else {
                    protocolState_ = kRunning;
                    nextStep_ = kStepRun;
                }
            }
            break;
        case kFunctionSetUp:
        case kStepFunctions:
            break;
        case kRunning:
            if (code == kDataReply) {
                state = kValid;
                inputsFresh_ = true;
                lastInput_ = reply;
            }
            break;
        default:
            protocolState_ = kIdentify;
            break;
    }
}
