#pragma once
// CBeaconIO (class code 20): a beacon of lamps on output points of a DC I/O board, 700 "GEN2
// BEACON1" and 701 "GEN2 BEACON2". The board flashes the lamps itself: its set-up sends each
// beacon's five set-up octets (bank 3 or 2 and the claimed points of that bank, then descriptor
// fields 3-5) and, on a board of version 6 or more with the beacon's synchronisation flag, a
// synchronisation frame every tenth poll. The beacon switches its first two points on (3) or
// off (0) by the beacon-on flag, which the display sets from the message on the sign
// (dmsMessageBeacon), shows "      ON" or "     OFF" as its name, and reports the points'
// read-back (not the command) in its aux io row.
//
// Descriptor (hexadecimal): board id, packed points (point 24 + n in bit n), set-up octets 3, 4
// and 5, synchronisation flag.

#include <cstdint>

#include "devices/dcio_beacon.h"
#include "devices/dcio_bridge.h"
#include "devices/peripheral_tables.h"
#include "peripherals/peripheral.h"
#include "peripherals/pl_factory.h"

class CBeaconIO : public CPeripheral, public dcio_beacon {
public:
    static constexpr uint8_t kClassCode = 20;
    static constexpr uint32_t kNone = CPeripheralTables::kNone;
    static constexpr uint16_t kPollDivider = 2;
    static constexpr uint32_t kLampsOn = 3;
    static constexpr const char* kOnText = "      ON";
    static constexpr const char* kOffText = "     OFF";

    // The beacon-on flag every beacon reads (null: the display's).
    using FlagFn = uint8_t (*)();
    static void SetFlagSource(FlagFn flag);
    static uint8_t BeaconsOn();

    CBeaconIO(uint16_t id, CPeripheralTables& tables);
    // Leaves its aux io row and its claim, then the board (which runs its set-up again).
    ~CBeaconIO() override;

    static CPeripheral* Create(const pl_list_entry& entry, CPeripheralTables& tables);
    static const char* BeaconName(uint16_t id);
    static uint16_t BeaconId(const char* name);

    bool Init(uint16_t id, uint16_t boardId, const interface_cfg& claim, uint8_t octet3,
              uint8_t octet4, uint8_t octet5, uint8_t synchronisation);
    void Poll() override;
    void Update() override;

    const uint8_t* BeaconSetUp() const override { return setUp_; }
    uint8_t BeaconSynchronisation() const override { return synchronisation_; }
    uint8_t ReadBack() const { return readBack_; }
    uint32_t AuxRow() const { return auxRow_; }
    uint32_t ClaimId() const { return claim_; }
    uint16_t BoardId() const { return boardId_; }

private:
    void FollowFlag();

    CPeripheralTables& tables_;
    uint8_t setUp_[kSetUpOctets] = {};
    uint8_t synchronisation_ = 0;
    uint32_t auxRow_ = kNone;
    uint16_t boardId_ = 0;
    uint32_t claim_ = 0;
    dcio_bridge bridge_;
    uint8_t readBack_ = 0;
};
