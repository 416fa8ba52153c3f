#pragma once
// CFanIO: a sign-housing fan on a DC I/O board. Control peripherals 508-513 (following climate
// output 0, bit 23; a climate row of kind 2, none while a flow sensor is live, "FANS NOT
// MONITORED" without the sense peripheral at id + 4), 518 (output 2, bit 21) and 526 (output
// 1, bit 22; rows of kind 3), class code 11; sense peripherals 514, 522 and 530, class code 12.
// Each holds a bit of the fan failure map: a failure sets it and the climate error bit of
// shortErrorStatus (the first one sends trap 15).
//
// Switching a fan writes nvdotOutputState1 (1 on, 2 off). With bit 0x10 of
// brenSpecialFeatureSet a fan pair on two points alternates: each switch-on drives point 1,
// then point 2, again every 28800 polls (120 while the burn-in bit 20 is set); a climate test
// drives both. No list entry builds one: Create is called with the board, the packed points
// (point 24 + n in bit n) and their direction.

#include <cstdint>

#include "devices/climate_io.h"

class CFanIO : public CClimateIO {
public:
    static constexpr uint8_t kControlClass = 11;
    static constexpr uint8_t kSenseClass = 12;
    static constexpr uint32_t kAlternate = 0x10;  // bit of brenSpecialFeatureSet
    static constexpr uint16_t kCyclePolls = 28800;
    static constexpr uint16_t kBurnInCyclePolls = 120;
    static constexpr uint8_t kBothPhase = 2;

    // Null for an id of neither role, a board that is not live or points it refuses.
    static CFanIO* Create(uint16_t id, uint16_t boardId, uint32_t packedPoints, bool outputs,
                          const Services& services);
    static const char* NameOf(uint16_t id);
    ~CFanIO() override;

    void SetOutput(uint8_t on) override;
    uint32_t FanBit() const { return fanBit_; }
    uint8_t Phase() const { return phase_; }
    uint16_t CycleCountdown() const { return cycle_; }

private:
    CFanIO(uint8_t classCode, uint16_t id, uint32_t followedBit, const Services& services);

    bool Alternating() const;
    void RegisterRow() override;
    void CommError() override;
    void Recovered() override;
    void Judge(bool pass) override;
    void TestStarting() override { phase_ = kBothPhase; }
    void TestEnded() override { phase_ = 0; }
    void IdleCycle() override;

    uint32_t fanBit_ = kNone;
    uint8_t phase_ = 0;
    uint16_t cycle_ = 0;
};
