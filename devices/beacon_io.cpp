/*
 * Drives a beacon output on a DCIO board from the global beacon flag. Create accepts only the two
 * beacon ids, checks the descriptor and builds the object. Init stores the bank and set-up octets,
 * attaches to the board, claims points and registers an aux I/O port whose row is kept in the
 * store's index list. Poll copies the flag to the outputs and the peripheral name, and posts the
 * read-back that Update took from the board's inputs. The flag comes from a function installed
 * with SetFlagSource, or from the display when none is installed.
 */
#include "devices/beacon_io.h"

#include <cstring>
#include <vector>

#include "devices/dcio_board.h"
#include "display/display.h"
#include "peripherals/aux_io_index.h"
#include "peripherals/peripheral_descriptor.h"
#include "runtime/random_sequence.h"

namespace {

// These are the only ids accepted. For any other id BeaconName returns null, and Create rejects
// the entry.
constexpr uint16_t kFirst = 700;
constexpr uint16_t kSecond = 701;
constexpr uint8_t kOutputDirection = 1;
constexpr uint32_t kOctetMax = 0xFF;
constexpr unsigned kBank2Octet = 5;  // points 40-47
constexpr unsigned kBank3Octet = 6;  // points 48-55

// All beacons share this source. While it is null they follow g_Display, and they read 0 when
// there is no display.
CBeaconIO::FlagFn g_Flag = nullptr;

}  // namespace

void CBeaconIO::SetFlagSource(FlagFn flag) {
    g_Flag = flag;
}

uint8_t CBeaconIO::BeaconsOn() {
    if (g_Flag != nullptr) {
        return g_Flag();
    }
    return g_Display != nullptr ? g_Display->beaconFlag : 0;
}

const char* CBeaconIO::BeaconName(uint16_t id) {
    return id == kFirst ? "GEN2 BEACON1" : id == kSecond ? "GEN2 BEACON2" : nullptr;
}

uint16_t CBeaconIO::BeaconId(const char* text) {
    for (uint16_t id : {kFirst, kSecond}) {
        // The null test sits ahead of strcmp, so a null text falls through to 0, as an unknown
        // name does.
        if (text != nullptr && std::strcmp(text, BeaconName(id)) == 0) {
            return id;
        }
    }
    return 0;
}

CBeaconIO::CBeaconIO(uint16_t id, CPeripheralTables& tables)
    : CPeripheral(kClassCode, id), tables_(tables) {
    name = kOffText;
}

CBeaconIO::~CBeaconIO() {
    // The aux row is unregistered only while the tables are still live, and the claim is released
    // only if it is nonzero.
    if (tables_.Live()) {
        tables_.UnregisterAuxIoPort(auxRow_);
    }
    if (claim_ != 0) {
        bridge_.Release(claim_);
    }
}

CPeripheral* CBeaconIO::Create(const pl_list_entry& entry, CPeripheralTables& tables) {
    if (BeaconName(entry.id) == nullptr) {
        return nullptr;
    }
    // The array starts zeroed, so missing arguments read as 0. A descriptor with no point then
    // fails the a[1] == 0 test.
    uint32_t a[kPeripheralArgCount] = {};
    ParsePeripheralDescriptor(entry.descriptor, a);
    // A board id past the ids, an octet past one octet or no point at all describes no beacon.
    if (a[0] > 0xFFFF || a[1] == 0 || a[2] > kOctetMax || a[3] > kOctetMax || a[4] > kOctetMax ||
        a[5] > kOctetMax) {
        return nullptr;
    }
    const interface_cfg claim(a[1], true);
    auto* beacon = new CBeaconIO(entry.id, tables);
    beacon->pollDivider = kPollDivider;
    beacon->pollCounter = uint16_t(RandomSequenceNext() % 2);
    beacon->listSlot = entry.slot;
    beacon->onCan = 1;
    if (!beacon->Init(entry.id, uint16_t(a[0]), claim, uint8_t(a[2]), uint8_t(a[3]), uint8_t(a[4]),
                      uint8_t(a[5]))) {
        // Deleting the object runs the destructor, which releases any claim Init obtained and
        // unregisters a registered row.
        delete beacon;
        return nullptr;
    }
    beacon->SetEnabled(1);
    return beacon;
}

bool CBeaconIO::Init(uint16_t /*id*/, uint16_t boardId, const interface_cfg& claim, uint8_t octet3,
                     uint8_t octet4, uint8_t octet5, uint8_t synchronisation) {
    boardId_ = boardId;
    // When both bank octets have points, bank 3 wins. When neither has any, setUp_[0] and
    // setUp_[1] are left unchanged.
    if (claim.points[kBank3Octet] != 0) {
        setUp_[0] = 3;
        setUp_[1] = claim.points[kBank3Octet];
    } else if (claim.points[kBank2Octet] != 0) {
        setUp_[0] = 2;
        setUp_[1] = claim.points[kBank2Octet];
    }
    setUp_[2] = octet3;
    setUp_[3] = octet4;
    setUp_[4] = octet5;
    synchronisation_ = synchronisation;
    if (!bridge_.Attach(boardId, this)) {
        state = kInitError;
        return false;
    }
    claim_ = bridge_.Claim(claim);
    const PeripheralObjects objects = StoreObjects(tables_.Store());
    std::vector<uint32_t> recorded = ReadAuxIoIndexList(objects, listSlot);
    // The first recorded row is offered again, so the port can keep its row. The list is rewritten
    // with whatever row registration settles on, and a failed claim is reported only after that.
    auxRow_ = recorded.empty() ? kNone : recorded.front();
    if (!tables_.RegisterAuxIoPort(&auxRow_, CPeripheralTables::kDigitalPort, kOutputDirection, 1,
                                   "%s", BeaconName(peripheralId))) {
        auxRow_ = kNone;
        state = kInitError;
        return false;
    }
    if (recorded.empty()) {
        recorded.push_back(auxRow_);
    } else {
        recorded.front() = auxRow_;
    }
    WriteAuxIoIndexList(objects, listSlot, recorded);
    if (claim_ == 0) {
        state = kInitError;
        return false;
    }
    FollowFlag();
    state = kReading;
    return true;
}

void CBeaconIO::FollowFlag() {
    const bool on = BeaconsOn() != 0;
    name = on ? kOnText : kOffText;
    bridge_.WriteOutputs(claim_, on ? kLampsOn : 0);
}

void CBeaconIO::Poll() {
    if (state < kReading) {
        return;
    }
    const DCIO* board = bridge_.Board();
    // State becomes the board's own state, or kCommError when the bridge has no board.
    state = board != nullptr ? board->state : uint8_t(kCommError);
    FollowFlag();
    if (auxRow_ != kNone) {
        tables_.SetAuxIoValue(auxRow_, readBack_);
    }
    bridge_.Refresh();
}

void CBeaconIO::Update() {
    // Any nonzero input pattern counts as 1.
    readBack_ = bridge_.ReadInputs(claim_) != 0 ? 1 : 0;
}
