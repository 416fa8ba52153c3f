/*
 * Gives the sign-housing heaters and fans their common poll cycle. Init attaches through the
 * bridge, claims the points and takes an aux io row. Poll waits out the set-up countdown, then
 * works by role. A control peripheral follows its output-word bit through SetOutput, writes its
 * read-back into the climate row and runs row-requested tests. A sense peripheral borrows its
 * control's row through Paired and judges the device against that row's current state, gated by
 * the control's settle countdown.
 */
#include "devices/climate_io.h"

#include "devices/dcio_board.h"
#include "display/module_type.h"

namespace {

constexpr uint8_t kClimateOutputDirection = 1;
constexpr uint8_t kInputDirection = 2;
constexpr uint8_t kInvertedOutputs = 0x01;  // flag bit of the module type

}  // namespace

CClimateIO::CClimateIO(uint8_t code, uint16_t id, const char* text, uint32_t followedBit,
                       const Services& services)
    : CPeripheral(code, id), services_(services), followedBit_(followedBit) {
    name = text;
    pollDivider = kPollDivider;
    onCan = 1;
}

// The climate row is unregistered only when ownsRow_ is set; a sense peripheral's row, copied from
// its control in SetUp, is not marked owned there.
CClimateIO::~CClimateIO() {
    if (claim_ != 0) {
        bridge_.Release(claim_);
    }
    // The store's strings ended with the kernel of the boot: nothing is written then.
    if (services_.tables.Live()) {
        services_.tables.UnregisterAuxIoPort(auxRow_);
        if (ownsRow_) {
            services_.tables.UnregisterClimateRow(&climateRow_);
        }
    }
}

bool CClimateIO::Init(uint16_t boardId, uint32_t packedPoints, bool outputs) {
    if (packedPoints == 0 || !bridge_.Attach(boardId, this)) {
        state = kInitError;
        return false;
    }
    claim_ = bridge_.Claim(interface_cfg(packedPoints, outputs));
    // On a failed claim or aux registration the aux row is marked absent, so the destructor skips
    // it; a non-zero claim stays recorded and the destructor releases it.
    if (claim_ == 0 || !services_.tables.RegisterAuxIoPort(
                           &auxRow_, CPeripheralTables::kDigitalPort,
                           outputs ? kClimateOutputDirection : kInputDirection, 1, "%s", name)) {
        auxRow_ = kNone;
        state = kInitError;
        return false;
    }
    state = kReading;
    return true;
}

uint32_t CClimateIO::Now() const {
    return Store().GetRegisterTime(dbo::globalTime);
}

uint32_t CClimateIO::Polarity(uint32_t level) const {
    const ModuleTypeDescriptor& type = FindModuleType(Store().Get(dbo::brenModuleID));
    return (type.flags & kInvertedOutputs) != 0 ? level ^ 1u : level;
}

bool CClimateIO::IsOn() {
    return bridge_.ReadInputs(claim_) != 0;
}

CClimateIO* CClimateIO::Paired() const {
    // Pairs by id and class: sense id 14 looks up live peripheral 10 and accepts it only if that
    // class code is one below its own; ids below 4 and any mismatch give null.
    if (peripheralId < kSenseOffset) {
        return nullptr;
    }
    auto* control = dynamic_cast<CClimateIO*>(dcio_bridge::FindLive(peripheralId - kSenseOffset));
    return control != nullptr && control->classCode + 1 == classCode ? control : nullptr;
}

void CClimateIO::SetUp() {
    if (IsControl()) {
        RegisterRow();
        return;
    }
    // A sense peripheral borrows its control's row and marks it OK; while the control has none yet
    // it retries 10 polls later, at most three times, then stays without a row.
    if (CClimateIO* control = Paired(); control != nullptr && control->climateRow_ != kNone) {
        climateRow_ = control->climateRow_;
        services_.tables.SetClimateErrorStatus(climateRow_, kRowOk);
    }
    if (climateRow_ == kNone && retries_ < kSetUpRetries) {
        ++retries_;
        setUpDelay_ = kSetUpRetryDelay;
    }
}

void CClimateIO::Poll() {
    if (state < kReading) {
        return;
    }
    DCIO* board = bridge_.Board();
    if (board == nullptr || board->state == kCommError) {
        state = kCommError;
        CommError();
        return;
    }
    // During the set-up countdown nothing else runs; with the initial delay of 4, SetUp runs on
    // the fourth poll and that poll returns too.
    if (setUpDelay_ != 0) {
        if (--setUpDelay_ == 0) {
            SetUp();
        }
        return;
    }
    if (state == kCommError) {
        Recovered();
    }
    if (settle_ != 0) {
        --settle_;
    }
    IsControl() ? PollControl() : PollSense();
    bridge_.Refresh();
}

void CClimateIO::PollControl() {
    CPeripheralTables& tables = services_.tables;
    state = kValid;
    // A test holds its device on whatever the climate outputs say.
    if (testState_ != kTesting) {
        // SetOutput is called only when the followed bit and the commanded level differ; a null
        // output word reads as off.
        const bool wanted =
            services_.outputWord != nullptr && (*services_.outputWord & followedBit_);
        if (wanted && commandedOn_ == 0) {
            SetOutput(1);
        } else if (!wanted && commandedOn_ != 0) {
            SetOutput(0);
        }
    }
    if (bridge_.InputsFresh()) {
        const uint32_t input = IsOn() ? 1 : 0;
        tables.SetClimateCurrentState(climateRow_, input);
        tables.SetAuxIoValue(auxRow_, Polarity(input));
    }
    // The deadline test is strict, so a test started at globalTime 1000 ends at the first poll
    // after 1180; the output word is followed again from the next poll, and the 100-poll settle
    // holds off the sense judgement.
    if (testState_ == kTesting && Now() > testDeadline_) {
        TestEnded();
        SetOutput(0);
        tables.SetClimateCurrentState(climateRow_, 0);
        tables.SetClimateTestActivation(climateRow_, kTestDone);
        settle_ = kSettleAfterTest;
        testState_ = kTestIdle;
    } else if ((testState_ == kTestIdle || testState_ == kTestIdleToo) &&
               tables.GetClimateTestActivation(climateRow_) == kTestRequested) {
        if (tables.GetClimateErrorStatus(climateRow_) != kNotMonitored) {
            testDeadline_ = Now() + kTestSeconds;
            TestStarting();
            SetOutput(1);
            tables.SetClimateCurrentState(climateRow_, 1);
            testState_ = kTesting;
        } else {
            tables.SetClimateTestActivation(climateRow_, kTestDone);
            tables.SetClimateAbortReason(climateRow_, "CLIMATE CONTROL IS NOT MONITORED");
        }
    }
    if (testState_ == kTestIdle || testState_ == kTestIdleToo) {
        IdleCycle();
    } else if (testState_ != kTesting) {
        testState_ = kTestIdle;
    }
}

void CClimateIO::PollSense() {
    CPeripheralTables& tables = services_.tables;
    const uint32_t input = IsOn() ? 1 : 0;
    if (bridge_.InputsFresh()) {
        state = kValid;
        // The sense's aux io value is the inverse of its raw input before polarity.
        tables.SetAuxIoValue(auxRow_, Polarity(input ^ 1u));
    }
    if (climateRow_ == kNone) {
        return;  // no control peripheral found: nothing to confirm
    }
    CClimateIO* control = Paired();
    // Judged only once the control's settle countdown is 0: a row current state of 1 passes with
    // input 0, and 0 passes with input 1; any other value keeps the last result.
    if (control != nullptr && control->settle_ == 0 && climateRow_ != kNone) {
        const uint32_t current = tables.GetClimateCurrentState(climateRow_);
        if (current == 1) {
            senseResult_ = input == 0 ? 1 : 0;
        } else if (current == 0) {
            senseResult_ = input == 1 ? 1 : 0;
        }
    }
    const uint32_t activation = tables.GetClimateTestActivation(climateRow_);
    // The verdict on a test comes when the control marks the activation done; while a test is
    // requested or running, the per-poll judgement stops.
    if (testState_ == kTesting) {
        if (activation == kTestDone) {
            Judge(senseResult_ != 0);
            settle_ = kSettleAfterTest;
            testState_ = kTestIdle;
        }
    } else if (testState_ == kTestIdle || testState_ == kTestIdleToo) {
        if (activation == kTestRequested) {
            testState_ = kTesting;
        } else {
            Judge(senseResult_ != 0);
        }
    } else {
        testState_ = kTestIdle;
    }
}
