/*
 * Repeats an aborted mutex wait until the mutex is held or another status ends it.
 */
#include "runtime/mutex_wait.h"

UINT MutexWaitThroughAborts(TX_MUTEX* mutex) {
    UINT status = TX_WAIT_ABORTED;
    while (status == TX_WAIT_ABORTED) {
        status = tx_mutex_get(mutex, TX_WAIT_FOREVER);
    }
    return status;
}
