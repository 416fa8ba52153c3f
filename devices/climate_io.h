#pragma once
// CClimateIO: what the sign-housing heaters and fans on a DC I/O board have in common. Each
// instance plays one of two roles, chosen by its id: a control peripheral drives output points
// by its climate output bit of the peripheral task's output word and owns a climate control
// row; a sense peripheral reads an input wired to the controlled device and confirms the
// control peripheral at id - 4 (it reports into that peripheral's row).
//
// Set-up runs when the set-up delay has counted down: the control registers its row, the sense
// looks for its control (three more tries, 10 polls apart, while the control has no row yet).
// Each poll then follows the output word (not during a test, which holds its device on), reads
// the board's inputs into the row's current state and the aux io table, runs a climate test
// (180 s of globalTime, asked for by the row's test activation 3) and, on the sense side,
// judges the device: a device commanded on passes with its sense input 0, one commanded off
// with 1, and only while the control's settle countdown (10 polls after a change, 100 after a
// test) is 0. A board in COMM ERROR puts the row in error.
//
// The module type's flag bit 0 (brenModuleID) inverts every level written to the points and
// every aux io value derived from them.

#include <cstdint>

#include "devices/dcio_bridge.h"
#include "devices/peripheral_tables.h"
#include "peripherals/peripheral.h"

class CClimateIO : public CPeripheral {
public:
    static constexpr uint32_t kNone = CPeripheralTables::kNone;
    static constexpr uint8_t kSettleAfterOutput = 10;
    static constexpr uint8_t kSettleAfterTest = 100;
    static constexpr uint8_t kSetUpDelay = 4;
    static constexpr uint8_t kSetUpRetryDelay = 10;
    static constexpr uint8_t kSetUpRetries = 3;
    static constexpr uint32_t kTestSeconds = 180;
    static constexpr uint16_t kPollDivider = 2;
    static constexpr uint16_t kSenseOffset = 4;

    enum TestState : uint8_t { kTestIdle = 2, kTesting = 3, kTestIdleToo = 4 };
    static constexpr uint32_t kTestRequested = 3;
    static constexpr uint32_t kTestDone = 2;
    static constexpr uint32_t kNotMonitored = 4;
    static constexpr uint32_t kRowOk = 2;

    struct Services {
        CPeripheralTables& tables;
        // The peripheral task's output word.
        const uint32_t* outputWord;
    };

    // Leaves its rows, its bit and its claim, then the board.
    ~CClimateIO() override;

    bool IsControl() const { return followedBit_ != 0; }
    // The claimed points read non-zero in the board's last reply.
    bool IsOn();
    uint8_t IsCommandedOn() const { return commandedOn_; }
    // Control peripherals only.
    virtual void SetOutput(uint8_t on) = 0;
    void Poll() override;

    uint8_t SettleCountdown() const { return settle_; }
    uint8_t SenseResult() const { return senseResult_; }
    uint8_t TestStateValue() const { return testState_; }
    uint32_t ClimateRow() const { return climateRow_; }
    uint32_t AuxRow() const { return auxRow_; }
    uint32_t ClaimId() const { return claim_; }
    dcio_bridge& Bridge() { return bridge_; }

protected:
    // followedBit: the output-word bit of a control peripheral, 0 for a sense one.
    CClimateIO(uint8_t classCode, uint16_t id, const char* name, uint32_t followedBit,
               const Services& services);

    // Attaches, claims the points (outputs for a control peripheral), takes an aux io row.
    bool Init(uint16_t boardId, uint32_t packedPoints, bool outputs);

    // What a heater and a fan do differently.
    virtual void RegisterRow() = 0;
    virtual void CommError() = 0;
    virtual void Recovered() = 0;
    virtual void Judge(bool pass) = 0;
    virtual void TestStarting() {}
    virtual void TestEnded() {}
    // A fan's output cycle while idle.
    virtual void IdleCycle() {}

    // Level of the points as the module type wants it written or shown.
    uint32_t Polarity(uint32_t level) const;
    uint32_t Now() const;
    CDataBase& Store() const { return services_.tables.Store(); }
    void Write(uint32_t bits) { bridge_.WriteOutputs(claim_, bits); }
    CClimateIO* Paired() const;

    Services services_;
    uint32_t followedBit_;
    uint8_t settle_ = 0;
    uint8_t setUpDelay_ = kSetUpDelay;
    uint8_t senseResult_ = 1;
    uint32_t auxRow_ = kNone;
    uint8_t testState_ = kTestIdle;
    uint32_t testDeadline_ = 0;
    uint8_t commandedOn_ = 0;
    uint32_t claim_ = 0;
    dcio_bridge bridge_;
    uint8_t retries_ = 0;
    uint32_t climateRow_ = kNone;
    bool ownsRow_ = false;

private:
    void SetUp();
    void PollControl();
    void PollSense();
};
