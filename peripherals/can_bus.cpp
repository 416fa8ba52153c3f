/*
 * Implements can_bus over a can_driver. Open holds the bus mutex while it registers with and
 * initialises the driver, and Send, Read and Reset take the mutex around each driver call.
 * OnReceive takes no mutex and passes frames to the core. The counters are plain fields, updated
 * outside the mutex. Close deletes the mutex and clears open but keeps name and driver.
 */
#include "peripherals/can_bus.h"

#include "peripherals/can_core.h"
#include "peripherals/can_device.h"
#include "peripherals/can_driver.h"
#include "runtime/os_wrappers.h"

namespace {
// The driver arguments every bus passes.
constexpr uint32_t kInitA = 0, kInitB = 1, kInitC = 100;
}  // namespace

bool can_bus::Open(const char* busName, can_driver* busDriver) {
    // A bus already open is refused. The mutex is created only once the arguments are valid.
    if (busName == nullptr || busDriver == nullptr || open != 0 ||
        os_mutex_create(&mutex, busName, TX_INHERIT) != OS_SUCCESS) {
        return false;
    }
    // Deletes the mutex on failure so that a later Open can create it again.
    if (os_mutex_get(&mutex, TX_WAIT_FOREVER) != OS_SUCCESS) {
        os_mutex_delete(&mutex);
        return false;
    }
    name = busName;
    driver = busDriver;
    driver->RegisterListener(this);
    driver->Initialize(kInitA, kInitB, kInitC);
    framesSent = framesReceived = framesRefused = sendFailures = resets = 0;
    os_mutex_put(&mutex);
    // Set only after the mutex is released, so frames that arrive during Initialize are counted as
    // refused.
    open = 1;
    return true;
}

bool can_bus::Send(const can_packet* packet, can_device* device) {
    bool sent = false;
    if (packet != nullptr && driver != nullptr && open != 0 &&
        os_mutex_get(&mutex, TX_WAIT_FOREVER) == OS_SUCCESS) {
        sent = driver->WritePacket(packet->identifier, packet->flags, packet->length, packet->data,
                                   device != nullptr ? device->subAddress : 0);
        os_mutex_put(&mutex);
    }
    // A null packet, a closed bus and a refusal by the driver all count as send failures.
    if (sent) {
        ++framesSent;
    } else {
        ++sendFailures;
    }
    return sent;
}

bool can_bus::Read(can_packet* packet) {
    if (packet == nullptr || driver == nullptr || open == 0) {
        return false;
    }
    // Set before the mutex is taken, so the sub-address is 0 even when the read fails.
    packet->subAddress = 0;
    if (os_mutex_get(&mutex, TX_WAIT_FOREVER) != OS_SUCCESS) {
        return false;
    }
    // The driver's answer, not merely that the mutex was taken: neither driver of the board
    // reads this way, so a caller never takes an empty packet for a frame.
    const bool read =
        driver->ReadPacket(&packet->identifier, &packet->flags, &packet->length, packet->data);
    os_mutex_put(&mutex);
    return read;
}

void can_bus::OnReceive(const can_packet& packet) {
    if (core == nullptr || open == 0) {
        ++framesRefused;
        return;
    }
    // Frames turned down by the filter are not counted.
    if (!AcceptsId(packet)) {
        return;
    }
    ++framesReceived;
    core->Dispatch(this, packet);
}

bool can_bus::Close() {
    // If the mutex cannot be deleted, the bus stays open.
    if (open == 0 || os_mutex_delete(&mutex) != OS_SUCCESS) {
        return false;
    }
    open = 0;
    return true;
}

void can_bus::Reset() {
    if (driver == nullptr || open == 0) {
        return;
    }
    // Counted before the mutex is taken, so a reset whose lock fails still counts.
    ++resets;
    if (os_mutex_get(&mutex, TX_WAIT_FOREVER) != OS_SUCCESS) {
        return;
    }
    driver->Initialize(kInitA, kInitB, kInitC);
    os_mutex_put(&mutex);
}

// These are base defaults: kind 0, and a filter that accepts every identifier.
uint32_t can_bus::Kind() const {
    return 0;
}

bool can_bus::AcceptsId(const can_packet&) const {
    return true;
}
