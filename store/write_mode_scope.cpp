#include "store/write_mode_scope.h"

#include "platform/kernel/kernel.h"

namespace {
// Per firmware thread (threads may share a host thread).
kernel::ThreadLocal<uint8_t> g_suppressed;
}  // namespace

void db_swap_control_flags(uint32_t newFlags, uint8_t* previous) {
    const uint8_t mask = kDbSwapNotify | kDbSwapValidate;
    if (previous != nullptr) {
        *previous = static_cast<uint8_t>(~g_suppressed.get() & mask);
    }
    g_suppressed.get() = static_cast<uint8_t>(~newFlags & mask);
}

uint8_t DbThreadSuppressed() {
    return g_suppressed.get();
}
