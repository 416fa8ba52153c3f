/*
 * Drives the board's CAN controller: Initialize creates the write mutex and registers the
 * interrupt once, then sets up the chip. WritePacket transmits under that mutex and pauses after
 * each frame, and OnInterrupt drains the receive steps and delivers each frame to the listening
 * buses. The EPLD-ready flag guards every access to the chip.
 */
#include "peripherals/can_q2_driver.h"

#include <algorithm>

#include "runtime/debug_print.h"
#include "runtime/epld_ready.h"
#include "runtime/os_wrappers.h"

// The most recently built driver; the destructor clears it only if it still points at that object.
CCANQ2Driver* CCANQ2Driver::instance_ = nullptr;
bool CCANQ2Driver::initialised_ = false;

namespace {
constexpr uint8_t kExtended = 1;
constexpr uint32_t kInterruptSetting = 1;
constexpr const char* kNotProgrammed = "CCANQ2Driver::Initialize: epld not programmed\n";
}  // namespace

// Resets the shared flag, so a rebuilt driver sets up its mutex and interrupt again on the next
// Initialize.
CCANQ2Driver::CCANQ2Driver() {
    instance_ = this;
    initialised_ = false;
}

CCANQ2Driver::~CCANQ2Driver() {
    // Only the recorded instance that got past Initialize has an interrupt registration to undo.
    if (initialised_ && instance_ == this) {
        Interrupt::Unregister(kIrqMask);
    }
    if (instance_ == this) {
        instance_ = nullptr;
        initialised_ = false;
    }
}

bool CCANQ2Driver::Initialize(uint32_t, uint32_t, uint32_t) {
    // The mutex and interrupt are set up on the first call only; later calls set up the chip again
    // under the same mutex.
    if (!initialised_) {
        if (os_mutex_create(&mutex_, "canq2drv", TX_INHERIT) != OS_SUCCESS) {
            return false;
        }
        Interrupt::Register(kIrqMask, this);
        initialised_ = true;
    }
    if (os_mutex_get(&mutex_, TX_WAIT_FOREVER) != OS_SUCCESS) {
        return false;
    }
    // The mutex is released before returning false, so a later call can still take it.
    if (g_EpldReady == 0) {
        DebugPrintLevel1(kNotProgrammed);
        os_mutex_put(&mutex_);
        return false;
    }
    chip_.Init(kExtended, kTimingIndex, kInterruptSetting);
    os_mutex_put(&mutex_);
    return true;
}

bool CCANQ2Driver::WritePacket(uint32_t identifier, uint8_t flags, uint8_t length,
                               const uint8_t* data, uint8_t) {
    // A frame with length 0 is refused here, before the mutex is taken.
    if (data == nullptr || length == 0 || !initialised_) {
        return false;
    }
    if (os_mutex_get(&mutex_, TX_WAIT_FOREVER) != OS_SUCCESS) {
        return false;
    }
    // The chip sits behind the EPLD: without it nothing is read or written, not even the error
    // flags.
    if (g_EpldReady == 0) {
        DebugPrintLevel1(kNotProgrammed);
    } else {
        // A chip in bus-off state is set up again before the transmit is tried.
        if (chip_.IsBusOff()) {
            DebugPrintLevel1("reinitializing MCP2510 due to bus off state\n");
            chip_.Init(kExtended, kTimingIndex, kInterruptSetting);
        }
        // Counted before the transmit, so a lost frame counts as both written and an error.
        ++framesWritten;
        if (!chip_.Transmit(identifier, flags, length, data)) {
            ++errors;  // every transmit buffer busy: the frame is lost
        }
        // The mutex is still held during the pause, so the next writer waits for the whole 2
        // ticks.
        os_thread_sleep(kWritePause);
    }
    os_mutex_put(&mutex_);
    return true;
}

bool CCANQ2Driver::ReadPacket(uint32_t*, uint8_t*, uint8_t*, uint8_t*) {
    return false;
}

void CCANQ2Driver::OnInterrupt() {
    if (g_EpldReady == 0) {
        return;
    }
    // Edge-triggered INT: while a receive buffer stays full the pin stays low and no new edge
    // comes, so one interrupt serves every frame waiting (bounded).
    bool served = false;
    // At most 16 steps per interrupt, so a busy bus cannot keep the handler running without end.
    for (int step = 0; step < kDrainLimit; ++step) {
        uint8_t remote = 0;
        const CMCP2510::Step result =
            chip_.ReceiveStep(&rx_.identifier, &remote, &rx_.length, rx_.data, !served);
        if (result == CMCP2510::Step::kNothing) {
            return;
        }
        served = true;
        // An overflow uses up a step but counts as a served interrupt and as an error.
        if (result == CMCP2510::Step::kOverflow) {
            ++errors;
            continue;
        }
        // Any other result is skipped but still uses up one of the 16 steps.
        if (result != CMCP2510::Step::kFrame) {
            continue;
        }
        rx_.flags = remote != 0 ? 1 : 0;
        can_packet packet;
        packet.identifier = rx_.identifier;
        packet.flags = rx_.flags;
        packet.length = std::min<uint8_t>(rx_.length, can_packet::kMaxData);
        std::copy_n(rx_.data, packet.length, packet.data);
        packet.subAddress = 0;
        Deliver(packet);
        // Counted after all listeners have had the frame.
        ++framesReceived;
    }
}
