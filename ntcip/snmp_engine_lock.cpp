#include "ntcip/snmp_engine_lock.h"

#include "runtime/debug_print.h"
#include "runtime/mutex_wait.h"

namespace {
TX_MUTEX g_SnmpProtectMutex;
}  // namespace

// Each kernel (each boot) creates its own; a second create in the same kernel fails and
// leaves the first in place.
UINT snmp_engine_lock_create() {
    return tx_mutex_create(&g_SnmpProtectMutex, "SNMP PROTECT MUTEX", TX_NO_INHERIT);
}

void snmp_engine_lock(const char* who) {
    // An aborted wait is a wake-up meant for another wait of the thread, not a lock: going on
    // would run a second request over the staging and buffers of the one in progress.
    if (MutexWaitThroughAborts(&g_SnmpProtectMutex) != TX_SUCCESS) {
        DebugPrintLevel1("%s tx_mutex_get failed\n", who);
    }
}

void snmp_engine_unlock(const char* who) {
    if (tx_mutex_put(&g_SnmpProtectMutex) != TX_SUCCESS) {
        DebugPrintLevel1("%s tx_mutex_put failed\n", who);
    }
}
