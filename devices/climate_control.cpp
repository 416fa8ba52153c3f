/*
 * Combines eight climate controllers into the climate output bits of the peripheral task's output
 * word. Once the warm-up calls are used up, each controller returns a mask of the outputs it asks
 * for, and the OR of the masks drives each output that is still automatic. An output forced on or
 * off by ManualOutputs ignores the mask. State is kept both in members and in the task (output
 * states, forced deadlines, heater request state), so Step(1) resets all of it and clears the
 * climate bits.
 */
#include "devices/climate_control.h"

#include <limits>

#include "devices/peripheral_tables.h"

namespace {

// The output-word bits of climate outputs 0 to 4, cleared together when Step is called with
// initialise set.
constexpr uint32_t kClimateBits =
    CPeripheralTask::ClimateOutputBit(0) | CPeripheralTask::ClimateOutputBit(1) |
    CPeripheralTask::ClimateOutputBit(2) | CPeripheralTask::ClimateOutputBit(3) |
    CPeripheralTask::ClimateOutputBit(4);
constexpr uint16_t kOptional1 = 630;
constexpr uint16_t kOptional2 = 631;
constexpr uint32_t kFanKindA = 2;
constexpr uint32_t kFanKindB = 3;
constexpr uint32_t kUnderTest = 3;
constexpr uint32_t kNotUnderTest = 2;
constexpr int kHeatingStart = 5;
constexpr int kHeatingEnd = 8;
constexpr uint32_t kHumidityOn = 95;
constexpr uint32_t kHumidityOff = 91;
constexpr int kHeaterOnBelow = 20;
constexpr int kHeaterOffAt = 26;
constexpr uint32_t kForever = std::numeric_limits<uint32_t>::max();

uint8_t Bit(unsigned k) {
    return uint8_t(1u << k);
}

// now + seconds, held at the end of time rather than wrapping to the past.
uint32_t Deadline(uint32_t now, uint32_t seconds) {
    // For example, now 0xFFFFFFF0 plus 0x20 seconds would wrap to 0x10 and expire at once; it
    // gives 0xFFFFFFFF instead.
    return seconds > kForever - now ? kForever : now + seconds;
}

bool FanRow(uint32_t kind) {
    return kind == kFanKindA || kind == kFanKindB;
}

}  // namespace

CClimateControl::CClimateControl(CDataBase& store, CPeripheralTask& task)
    : CClimateControl(store, task, Hooks{}) {}

CClimateControl::CClimateControl(CDataBase& store, CPeripheralTask& task, Hooks hooks)
    : store_(store), task_(task), hooks_(hooks) {}

uint32_t CClimateControl::Now() const {
    return store_.GetRegisterTime(dbo::globalTime);
}

int CClimateControl::Signed(const DbObject& object) const {
    // The stored byte is read as signed, so 0xFB gives -5.
    return static_cast<int8_t>(store_.Get(object));
}

bool CClimateControl::BurnInPattern() const {
    const uint32_t pattern = store_.Get(dbo::displayTestMode);
    return pattern == 25 || pattern == 30 || pattern == 31;
}

void CClimateControl::TimedRequestsOff() {
    store_.Set(dbo::nvdotManualRun1, kRequestOff, kDbNotify);
    store_.Set(dbo::nvdotManualRun2, kRequestOff, kDbNotify);
}

void CClimateControl::Initialise() {
    for (unsigned k = 0; k < CPeripheralTask::kClimateOutputs; ++k) {
        // Every output starts in its automatic state, so after a reset it follows the controllers'
        // masks until a request forces it.
        task_.outputStates[k] = AutomaticCode(k);
        task_.forcedDeadlines[k] = 0;
    }
    manualResult_ = 0;
    burnInActive_ = false;
    burnInResult_ = 0;
    temperatureState_ = kIdle;
    temperatureResult_ = 0;
    humidityOn_ = false;
    humidityResult_ = 0;
    TimedRequestsOff();
    timedState_ = kTimedIdle;
    timedResult_ = 0;
    store_.Set(dbo::fanTestActivation, kNoFanTest, kDbNotify);
    fanTesting_ = false;
    fanTestResult_ = 0;
    task_.heaterRequestState = kHeaterStart;
    heaterCalls_ = 0;
    heaterCountdown_ = 0;
    heaterResult_ = 0;
}

void CClimateControl::Step(uint8_t initialise) {
    if (initialise != 0) {
        Initialise();
        task_.outputWord &= ~kClimateBits;
        task_.climatePassCounter = 0;
    }
    // After Step(1) the counter restarts, so the next kWarmUpCalls calls only count, and the
    // climate bits stay cleared.
    if (task_.climatePassCounter < kWarmUpCalls) {
        ++task_.climatePassCounter;
        return;
    }
    uint8_t asked = ManualOutputs();
    asked |= BurnInOverride();
    asked |= Temperature();
    asked |= Humidity();
    asked |= TimedRequests();
    asked |= FanTest();
    asked |= HeaterRequest();
    asked |= Spare();
    for (unsigned k = 0; k < CPeripheralTask::kClimateOutputs; ++k) {
        const uint8_t s = task_.outputStates[k];
        // An automatic output follows the combined mask. Otherwise the output is on only in the
        // forced-on code (automatic + 1); forced-off and any other code give off.
        const bool on = s == AutomaticCode(k) ? (asked & Bit(k)) != 0 : s == AutomaticCode(k) + 1;
        const uint32_t bit = CPeripheralTask::ClimateOutputBit(k);
        task_.outputWord = on ? task_.outputWord | bit : task_.outputWord & ~bit;
    }
}

void CClimateControl::CheckOptionalPeripherals() {
    // Both absence flags are cleared first, so a peripheral that has appeared loses its flag,
    // while other flag bits are kept. Step(0) then applies the outputs at once.
    uint8_t flags = uint8_t(task_.climateFlags & ~(kNo630 | kNo631));
    if (!task_.HasPeripheral(kOptional1)) {
        flags |= kNo630;
    }
    if (!task_.HasPeripheral(kOptional2)) {
        flags |= kNo631;
    }
    task_.climateFlags = flags;
    Step(0);
}

uint8_t CClimateControl::ManualOutputs() {
    const uint32_t now = Now();
    manualResult_ = 0;
    for (unsigned k = 0; k < CPeripheralTask::kClimateOutputs; ++k) {
        const uint8_t automatic = AutomaticCode(k);
        const uint8_t forcedOn = uint8_t(automatic + 1);
        const uint8_t forcedOff = uint8_t(automatic + 2);
        uint8_t& s = task_.outputStates[k];
        uint8_t& r = task_.outputRequests[k];
        uint32_t& deadline = task_.forcedDeadlines[k];
        // Each output uses three codes: automatic, +1 forced on, +2 forced off. Going from forced
        // on to forced off keeps the old deadline. Going from forced off to forced on restarts it:
        // with a duration of 3600 at now 1000, the deadline is 4600.
        if (s == forcedOn || s == forcedOff) {
            if (r == kAutomatic) {
                s = automatic;
            } else if (s == forcedOn && r == kForcedOff) {
                s = forcedOff;
            } else if (s == forcedOff && r == kForcedOn) {
                s = forcedOn;
                deadline = Deadline(now, task_.forcedDurations[k]);
            }
            // At now 4601 both the state and the request go back to automatic, so a stale request
            // cannot force the output again.
            if (now > deadline) {
                s = automatic;
                r = kAutomatic;
            }
        } else if (s == automatic) {
            if (r == kForcedOn || r == kForcedOff) {
                s = r == kForcedOn ? forcedOn : forcedOff;
                deadline = Deadline(now, task_.forcedDurations[k]);
            }
        }
        if (s == forcedOn) {
            manualResult_ |= Bit(k);
        }
    }
    return manualResult_;
}

uint8_t CClimateControl::BurnInOverride() {
    if (BurnInPattern()) {
        burnInActive_ = true;
        burnInResult_ = kAllOutputs;
        // The override bit is set in the word directly, outside the climate bits that Step
        // recomputes.
        task_.outputWord |= CPeripheralTask::kBurnInOverride;
    } else {
        // Also after a restart of the controllers in the middle of a burn-in.
        burnInActive_ = false;
        burnInResult_ = 0;
        task_.outputWord &= ~CPeripheralTask::kBurnInOverride;
    }
    return burnInResult_;
}

uint8_t CClimateControl::Temperature() {
    // The alternate thresholds apply only when the display configuration hook gives 2 and the
    // power source is battery.
    const bool battery =
        Ask(hooks_.displayConfiguration) == 2 && store_.Get(dbo::powerSource) == kBatteryPower;
    const int a = Ask(battery ? hooks_.thresholdAAlt : hooks_.thresholdA);
    const int b = Ask(battery ? hooks_.thresholdBAlt : hooks_.thresholdB);
    const bool face = Ask(hooks_.climateOverride) != 0;
    const int highest = Signed(dbo::tempMaxSignHousing);
    const int lowest = Signed(dbo::tempMinSignHousing);
    auto query = [this](int threshold) {
        return hooks_.queryFace != nullptr ? hooks_.queryFace(threshold) : 0;
    };
    // With the face override, the face query decides hot and cool. Otherwise a housing maximum of
    // 0 counts as no reading and is never hot or cool.
    const bool hot = face ? query(a) == 1 : (highest != 0 && highest >= a);
    const bool cool = face ? query(b) == 0 : (highest != 0 && highest <= b);
    switch (temperatureState_) {
        case kCooling:
            if (cool) {
                temperatureState_ = kIdle;
                temperatureResult_ = 0;
            }
            break;
        case kHeating:
            // Heating runs from a minimum below 5 until it reaches 8. For example, 4 starts
            // heating, and 6 keeps it going. Cooling is checked before heating.
            if (lowest != 0 && lowest >= kHeatingEnd) {
                temperatureState_ = kIdle;
                temperatureResult_ = 0;
            }
            break;
        default:
            temperatureState_ = kIdle;
            if (hot) {
                temperatureState_ = kCooling;
                temperatureResult_ |= kCoolingOutputs;
            } else if (lowest != 0 && lowest < kHeatingStart) {
                temperatureState_ = kHeating;
                temperatureResult_ |= kHeatingOutputs;
            }
            break;
    }
    return temperatureResult_;
}

uint8_t CClimateControl::Humidity() {
    const uint32_t humidity = store_.Get(dbo::brenSensorPercent.At(0));
    // Hysteresis: on at 95 % or more, off below 91 %, so 93 keeps the current state. A reading of
    // 0 changes nothing in either direction.
    if (!humidityOn_ && humidity != 0 && humidity >= kHumidityOn) {
        humidityOn_ = true;
        humidityResult_ |= kHeatingOutputs;
    } else if (humidityOn_ && humidity != 0 && humidity < kHumidityOff) {
        humidityOn_ = false;
        humidityResult_ = 0;
    }
    return humidityResult_;
}

uint8_t CClimateControl::TimedRequests() {
    const uint32_t now = Now();
    const uint32_t a = store_.Get(dbo::nvdotManualRun1);
    const uint32_t b = store_.Get(dbo::nvdotManualRun2);
    auto take = [&](uint8_t state, uint8_t outputs) {
        timedState_ = state;
        timedResult_ |= outputs;
        timedDeadline_ = Deadline(now, kTimedRequestSeconds);
    };
    auto end = [&](bool bothOff) {
        if (bothOff) {
            TimedRequestsOff();
        }
        timedState_ = kTimedIdle;
        timedResult_ = 0;
    };
    switch (timedState_) {
        case kTimedA:
        // The controller leaves its own state when its request goes off, and it leaves the other
        // request alone. If the other request comes on, both outputs are taken and the deadline
        // restarts. On timeout, both requests are written off.
        case kTimedB: {
            const bool mine = timedState_ == kTimedA;
            if ((mine ? a : b) == kRequestOff) {
                end(false);
            } else if ((mine ? b : a) == kRequestOn) {
                take(kTimedBoth, kAllOutputs);
            } else if (now > timedDeadline_) {
                end(true);
            }
            break;
        }
        case kTimedBoth:
            if (a == kRequestOff || b == kRequestOff || now > timedDeadline_) {
                end(true);
            }
            break;
        default:
            timedState_ = kTimedIdle;
            if (a == kRequestOn && b == kRequestOn) {
                take(kTimedBoth, kAllOutputs);
            }
            if (a == kRequestOn) {
                take(kTimedA, kTimedAOutputs);
            }
            if (b == kRequestOn) {
                take(kTimedB, kTimedBOutputs);
            }
            break;
    }
    return timedResult_;
}

uint8_t CClimateControl::FanTest() {
    if (!fanTesting_) {
        if (store_.Get(dbo::fanTestActivation) != kFanTest) {
            return fanTestResult_;
        }
        // Every row whose type is 2 or 3 is marked under test. With no such row, the activation is
        // cleared at once and no output is asked for.
        bool any = false;
        for (uint32_t r = 0; r < CPeripheralTables::kClimateRows; ++r) {
            if (FanRow(store_.Get(dbo::dmsClimateCtrlType, r))) {
                store_.Set(dbo::dmsClimateCtrlTestActivation, kUnderTest, kDbNotify, r);
                any = true;
            }
        }
        if (any) {
            fanTesting_ = true;
            fanTestResult_ |= kCoolingOutputs;
            fanTestEnd_ = Deadline(Now(), kFanTestSeconds);
        } else {
            store_.Set(dbo::fanTestActivation, kNoFanTest, kDbNotify);
        }
        return fanTestResult_;
    }
    // Rows no peripheral ends a test on (a flow sensor's) go back when the test's time is up.
    const bool late = Now() > fanTestEnd_;
    bool testing = false;
    for (uint32_t r = 0; r < CPeripheralTables::kClimateRows; ++r) {
        if (FanRow(store_.Get(dbo::dmsClimateCtrlType, r)) &&
            store_.Get(dbo::dmsClimateCtrlTestActivation, r) == kUnderTest) {
            // Past the deadline, the remaining rows are set back to not-under-test, so the test
            // ends on this same call.
            if (late) {
                store_.Set(dbo::dmsClimateCtrlTestActivation, kNotUnderTest, kDbNotify, r);
            } else {
                testing = true;
            }
        }
    }
    if (!testing) {
        store_.Set(dbo::fanTestActivation, kNoFanTest, kDbNotify);
        fanTesting_ = false;
        fanTestResult_ = 0;
    }
    return fanTestResult_;
}

uint8_t CClimateControl::HeaterRequest() {
    // Initialise resets this count, so the heater controller idles for its first calls and returns
    // the previous result.
    if (heaterCalls_ < kHeaterWarmUpCalls) {
        ++heaterCalls_;
        return heaterResult_;
    }
    const uint32_t pattern = store_.Get(dbo::displayTestMode);
    uint8_t& state = task_.heaterRequestState;
    const int t = Signed(dbo::tempMaxSignHousing);
    const uint32_t request = store_.Get(dbo::climateHeaterRequest);
    auto expire = [this] { store_.Set(dbo::climateHeaterRequest, kRequestOff, kDbNotify); };
    // Patterns 30 and 31 force the heater from any state. Pattern 25 forces it only from on or
    // off, so not from the start state.
    if (pattern == 30 || pattern == 31 ||
        (pattern == 25 && (state == kHeaterOn || state == kHeaterOff))) {
        state = kHeaterForced;
        heaterResult_ |= kHeaterOutput;
        heaterCountdown_ = 0;
        return heaterResult_;
    }
    switch (state) {
        case kHeaterOff:
            if (request == kRequestOn) {
                // The countdown starts at kHeaterRequestCalls and drops by one on each call. When
                // it reaches zero, the request is written off. A housing maximum below 20,
                // including a reading of 0, switches the heater on.
                if (heaterCountdown_ == 0) {
                    heaterCountdown_ = kHeaterRequestCalls;
                } else if (--heaterCountdown_ == 0) {
                    expire();
                }
                if (t < kHeaterOnBelow) {
                    state = kHeaterOn;
                    heaterResult_ |= kHeaterOutput;
                }
            }
            break;
        case kHeaterOn:
            if (request == kRequestOff) {
                state = kHeaterOff;
                heaterResult_ &= uint8_t(~kHeaterOutput);
                heaterCountdown_ = 0;
            } else if (t < kHeaterOffAt) {
                if (heaterCountdown_ <= 1) {
                    heaterCountdown_ = 0;
                    expire();
                    state = kHeaterOff;
                    heaterResult_ &= uint8_t(~kHeaterOutput);
                } else {
                    --heaterCountdown_;
                }
            } else {
                state = kHeaterOff;
                heaterResult_ &= uint8_t(~kHeaterOutput);
            }
            break;
        case kHeaterForced:
            if (pattern != 25) {
                state = kHeaterOff;
                heaterResult_ &= uint8_t(~kHeaterOutput);
            }
            break;
        default:
            // The start state moves to off without an output, so the first call that acts never
            // switches the heater on.
            state = kHeaterOff;
            heaterResult_ = 0;
            break;
    }
    return heaterResult_;
}
