#include "comm/stand_ins/link_stand_ins.h"

#include "ntcip/snmp_agent.h"
#include "platform/kernel/tx_api.h"

namespace {

TX_SEMAPHORE g_idle;
bool g_idleCreated = false;
uint32_t g_dropped = 0;

}  // namespace

int LinkStandInDriver(uint32_t operation, uint32_t* length) {
    switch (operation) {
        // Adds to the caller's running total rather than setting it.
        case kSnmpNetCreate:
            *length += kLinkStandInMemory;
            return 0;
        case kSnmpNetReceive:
            // Nothing arrives over a link that is not built: wait without spinning.
            if (g_idleCreated) {
                tx_semaphore_get(&g_idle, TX_WAIT_FOREVER);
            }
            return 1;
        case kSnmpNetSend:
            ++g_dropped;
            return 0;
        default:
            return 0;
    }
}

bool LinkStandInsStart() {
    // If creation fails, receive returns at once instead of waiting.
    g_idleCreated = tx_semaphore_create(&g_idle, "link stand-in idle", 0) == TX_SUCCESS;
    return g_idleCreated;
}

uint32_t LinkStandInsDropped() {
    return g_dropped;
}
