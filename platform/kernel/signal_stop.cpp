#include "platform/kernel/signal_stop.h"

#include <pthread.h>

namespace kernel {

namespace {
// Sent by the destructor to the waiter only: it ends the wait without a poll.
int WakeSignal() {
    return SIGRTMIN;
}

sigset_t WaitedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, WakeSignal());
    return set;
}
}  // namespace

SignalStop::SignalStop(Kernel& kernel) : kernel_(kernel) {
    const sigset_t set = WaitedSignals();
    pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
    waiter_ = std::thread([this, set] {
        pthread_setname_np(pthread_self(), "signal stop");
        // Blocks until a signal comes: a stop from elsewhere (firmware, the owner) leaves the
        // waiter in place until the destructor wakes it.
        for (;;) {
            int taken = 0;
            if (sigwait(&set, &taken) != 0) {
                continue;
            }
            if (taken == WakeSignal()) {
                if (done_.load()) {
                    return;
                }
                continue;
            }
            signal_.store(taken);
            kernel_.Stop();
        }
    });
}

SignalStop::~SignalStop() {
    done_.store(true);
    pthread_kill(waiter_.native_handle(), WakeSignal());
    waiter_.join();
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace kernel
