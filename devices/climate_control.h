#pragma once
// CClimateControl: the peripheral task's climate step. Eight small controllers each propose a
// set of the five climate outputs (bit 1 << k for output k); each output's mode (automatic,
// forced on, forced off) picks between "any controller asks" and its forced level, and the
// result goes into the task's output word (outputs 0..4 in bits 23, 22, 21, 19 and 18), which
// the heater and fan peripherals follow. The burn-in controller also drives bit 20.
//
// The step runs from the temperature collection while a sign-housing sensor is valid (or a
// timed request is on) and once more from CheckOptionalPeripherals every pass. Step(1), at
// every list apply, starts every controller again; for 24 calls after it no output moves.
// Deadlines are globalTime seconds, so a clock change moves them. Counts are of calls.
//
// The objects it reads: displayTestMode (burn-in patterns 25, 30, 31), the sign-housing
// temperatures, the humidity (brenSensorPercent of reading 1), the timed requests A and B
// (nvdotManualRun1 and 2: 1 on, 2 off), fanTestActivation with the climate rows' kinds and
// test activations, and the heater request (1 requested, 2 not). The forced requests and
// durations are the task's fields (the climate test screen's).

#include <cstdint>

#include "peripherals/peripheral_task.h"
#include "store/data_base.h"

class CClimateControl {
public:
    // The product's temperature thresholds and climate override (null answers 0, as the
    // product hooks of this system do), the display's face query and its configuration byte.
    struct Hooks {
        int (*thresholdA)() = nullptr;     // start cooling
        int (*thresholdB)() = nullptr;     // stop cooling
        int (*thresholdAAlt)() = nullptr;  // the same on battery with display configuration 2
        int (*thresholdBAlt)() = nullptr;
        int (*climateOverride)() = nullptr;
        int (*queryFace)(int threshold) = nullptr;
        int (*displayConfiguration)() = nullptr;
    };

    static constexpr uint16_t kWarmUpCalls = 24;
    static constexpr uint16_t kHeaterWarmUpCalls = 25;
    static constexpr uint32_t kTimedRequestSeconds = 180;
    static constexpr uint32_t kFanTestSeconds = 180;
    static constexpr uint32_t kHeaterRequestCalls = 57600;
    static constexpr uint8_t kAllOutputs = 31;
    static constexpr uint8_t kCoolingOutputs = 7;   // 0, 1, 2
    static constexpr uint8_t kHeatingOutputs = 10;  // 1, 3
    static constexpr uint8_t kTimedAOutputs = 7;
    static constexpr uint8_t kTimedBOutputs = 26;  // 1, 3, 4
    static constexpr uint8_t kHeaterOutput = 16;   // 4

    // Output requests (the task's outputRequests) and timed requests.
    static constexpr uint8_t kAutomatic = 1;
    static constexpr uint8_t kForcedOn = 2;
    static constexpr uint8_t kForcedOff = 3;
    static constexpr uint32_t kRequestOn = 1;
    static constexpr uint32_t kRequestOff = 2;
    static constexpr uint32_t kNoFanTest = 2;
    static constexpr uint32_t kFanTest = 3;
    static constexpr uint8_t kBatteryPower = 7;

    // The climate flags' bits of the optional peripherals 630 and 631 not being live.
    static constexpr uint8_t kNo630 = 0x2;
    static constexpr uint8_t kNo631 = 0x4;

    // The heater-request controller's states (the task's heaterRequestState; 1 at start).
    enum HeaterState : uint8_t {
        kHeaterStart = 1,
        kHeaterOff = 2,
        kHeaterOn = 3,
        kHeaterForced = 4
    };

    CClimateControl(CDataBase& store, CPeripheralTask& task);
    CClimateControl(CDataBase& store, CPeripheralTask& task, Hooks hooks);

    // ClimateStep: with initialise 1 every controller starts again, the climate outputs are
    // cleared and the warm-up counts from 0.
    void Step(uint8_t initialise);
    void CheckOptionalPeripherals();

    // Output k's state codes: automatic 4 + 3k, forced on 5 + 3k, forced off 6 + 3k.
    static constexpr uint8_t AutomaticCode(unsigned k) { return uint8_t(4 + 3 * k); }

    // The controllers, in their order of evaluation; each returns its set of outputs.
    uint8_t ManualOutputs();
    uint8_t BurnInOverride();
    uint8_t Temperature();
    uint8_t Humidity();
    uint8_t TimedRequests();
    uint8_t FanTest();
    uint8_t HeaterRequest();
    uint8_t Spare() { return 0; }

private:
    enum TemperatureState : uint8_t { kIdle = 0, kCooling = 1, kHeating = 2 };
    enum TimedState : uint8_t { kTimedIdle = 0, kTimedA = 1, kTimedB = 2, kTimedBoth = 3 };

    void Initialise();
    uint32_t Now() const;
    int Signed(const DbObject& object) const;
    bool BurnInPattern() const;
    static int Ask(int (*hook)()) { return hook != nullptr ? hook() : 0; }
    // Both timed requests back to off (with notify).
    void TimedRequestsOff();

    CDataBase& store_;
    CPeripheralTask& task_;
    Hooks hooks_;

    uint8_t manualResult_ = 0;
    bool burnInActive_ = false;
    uint8_t burnInResult_ = 0;
    uint8_t temperatureState_ = kIdle;
    uint8_t temperatureResult_ = 0;
    bool humidityOn_ = false;
    uint8_t humidityResult_ = 0;
    uint8_t timedState_ = kTimedIdle;
    uint8_t timedResult_ = 0;
    uint32_t timedDeadline_ = 0;
    bool fanTesting_ = false;
    uint8_t fanTestResult_ = 0;
    uint32_t fanTestEnd_ = 0;
    uint16_t heaterCalls_ = 0;
    uint32_t heaterCountdown_ = 0;
    uint8_t heaterResult_ = 0;
};
