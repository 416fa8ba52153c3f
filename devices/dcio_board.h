#pragma once
// DCIO: a DC I/O board on a CAN network, four banks of eight DC points (bank 0 = points 24-31 ..
// bank 3 = points 48-55), each bank all inputs (mode 0xF0) or all outputs (0xFF). The board
// peripheral brings the board up (identification, configuration, bank set-up, beacon and
// function set-up by version), then asks for its inputs every poll (divider 2: once a second)
// and sends the output frame when an owner's outputs changed. 80 polls without a reply put it
// in COMM ERROR (the protocol goes on; a reply brings it back).
//
// Peripherals that use its points own a dcio_bridge attached to the board. Replies are queued
// by the CAN interrupt only; each poll first processes them in order on the peripheral task's
// thread and, after each data reply, calls Update on every owner, so that owners write their
// objects on that thread and an owner being destroyed is never called.

#include <cstdint>

#include "peripherals/can_device.h"
#include "peripherals/peripheral.h"
#include "peripherals/pl_factory.h"

class dcio_bridge;

// Points as 8-octet sets: point p is bit p mod 8 of octet p / 8.
using dcio_point_set = uint8_t[8];

class DCIO : public CPeripheral, public can_device {
public:
    static constexpr uint8_t kClassCode = 8;
    static constexpr uint8_t kMiniClassCode = 29;
    static constexpr uint16_t kPollDivider = 2;
    static constexpr uint8_t kInputBank = 0xF0;
    static constexpr uint8_t kOutputBank = 0xFF;
    static constexpr uint16_t kScb = 55;
    static constexpr unsigned kMaxOwners = 255;
    static constexpr unsigned kFunctionKinds = 5;
    static constexpr uint8_t kSilenceLimit = 80;
    static constexpr uint8_t kMaxBusResets = 10;
    static constexpr uint8_t kBusResetKind = 0x2;
    static constexpr uint8_t kConfigurationWait = 10;
    static constexpr uint8_t kSyncPeriod = 10;

    // Request codes (first data octet) and reply codes.
    static constexpr uint8_t kDataRequest = 0x00;
    static constexpr uint8_t kOutputCommand = 0x01;
    static constexpr uint8_t kIdentificationRequest = 0x02;
    static constexpr uint8_t kConfiguration = 0x03;
    static constexpr uint8_t kSynchronisation = 0x07;
    static constexpr uint8_t kDataReply = 0x40;
    static constexpr uint8_t kIdentificationReply = 0x42;
    static constexpr uint8_t kConfigurationAck = 0x43;

    enum ProtocolState : uint8_t {
        kIdentify = 1,
        kAwaitConfiguration = 2,
        kBankSetUp = 3,
        kFunctionSetUp = 4,
        kRunning = 6,
    };
    enum Step : uint8_t {
        kStepIdentify = 1,
        kStepConfigure = 2,
        kStepBanks = 3,
        kStepBeacons = 4,
        kStepFunctions = 5,
        kStepRun = 7,
        kStepWait = 8,
    };

    DCIO(uint8_t classCode, uint16_t id);
    // Unregisters the device; bridges still attached lose their board.
    ~DCIO() override;

    // Class 8 ("DC I/O 1".."DC I/O 5", "SCB 01"): CAN id, modes of banks 0-3, bus kind,
    // sub-address (id 54 with bus kind 0 goes on the sensor bus, kind 2).
    static CPeripheral* Create(const pl_list_entry& entry);
    // Class 29 ("MINI DC I/O 1".."6"): CAN id, bus kind, sub-address; banks F0 FF F0 F0 (id 590
    // with bus kind 0 goes on the control-panel bus).
    static CPeripheral* CreateMini(const pl_list_entry& entry);
    static const char* NameOf(uint16_t id);
    static uint16_t IdOf(const char* name);
    static bool IsMini(uint16_t id);

    // Registers the device; each mode 0xF0 or 0xFF (else INIT ERROR and false); state READING.
    bool Configure(uint8_t mode0, uint8_t mode1, uint8_t mode2, uint8_t mode3);
    uint8_t GetBankMode(unsigned bank) const { return bank < 4 ? bankModes_[bank] : 0; }
    bool IsRunning() const { return nextStep_ == kStepRun; }

    // The first free owner entry (nothing when all 255 are taken); the protocol starts over.
    void AddOwner(CPeripheral* owner, dcio_bridge* bridge);
    void RemoveOwner(CPeripheral* owner);
    unsigned OwnerCount() const;

    const char* GetBusName() override { return busName; }
    uint32_t GetCanId() override { return ownId; }
    uint32_t GetSubAddress() override { return 0; }
    void Poll() override;

    // Takes the queued replies in order, each one's owners' Update after a data reply.
    void ProcessReplies();

    uint8_t ProtocolStateValue() const { return protocolState_; }
    uint8_t NextStep() const { return nextStep_; }
    uint8_t SilenceCounter() const { return silence_; }
    uint8_t BusResets() const { return busResets_; }
    uint16_t Version() const { return spare; }
    const can_packet& LastInputReply() const { return lastInput_; }
    const uint8_t* OutputFrame() const { return outputFrame_; }
    bool InputsFresh() const { return inputsFresh_; }

    // The counter of synchronisation frames all boards share (10 at start).
    static void ResetSharedSyncCounter();

private:
    friend class dcio_bridge;

    struct Owner {
        CPeripheral* peripheral;
        dcio_bridge* bridge;
    };

    bool SupportsSetUp() const;
    void StartOver();
    // Prepares the frame of the next step (false: nothing goes this poll).
    bool PrepareFrame(uint8_t* frame);
    bool BeaconFrame(uint8_t* frame);
    bool FunctionFrame(uint8_t* frame);
    bool RunningFrame(uint8_t* frame);
    void CountSilence();
    void ProcessReply(const can_packet& reply);

    can_packet lastInput_;
    uint8_t protocolState_ = kIdentify;
    uint8_t nextStep_ = kStepIdentify;
    uint8_t busResets_ = 0;
    uint8_t waitCountdown_ = 0;
    dcio_point_set bankDirection_ = {};
    uint8_t outputFrame_[8] = {kOutputCommand, 1, 1, 0, 0, 0, 0, 0};
    dcio_point_set claimedPoints_ = {};
    unsigned beaconIndex_ = 0;
    uint8_t functionStep_ = 0;
    Owner owners_[kMaxOwners] = {};
    dcio_point_set functionSets_[kFunctionKinds] = {};
    uint8_t bankModes_[4] = {};
    uint8_t silence_ = 0;
    bool awaitingBankAck_ = false;
    bool outputsChanged_ = false;
    bool beaconSync_ = false;
    bool inputsFresh_ = false;
    bool ownersChanged_ = false;
    bool deviceRegistered_ = false;
};
