#pragma once
// Waits for a mutex as a lock that must be held: a wait that another thread aborts (a wake-up
// meant for another wait of the same thread) waits again instead of going on without the lock.

#include "platform/kernel/tx_api.h"

// TX_SUCCESS once held; any other status of the wait but an abort.
UINT MutexWaitThroughAborts(TX_MUTEX* mutex);
