#pragma once
// External interrupts masked for the life of the object (nests: the previous posture comes
// back): a change made by two threads done as one.

#include "platform/kernel/tx_api.h"

class InterruptsMasked {
public:
    InterruptsMasked() : saved_(tx_interrupt_control(TX_INT_DISABLE)) {}
    ~InterruptsMasked() { tx_interrupt_control(saved_); }
    InterruptsMasked(const InterruptsMasked&) = delete;
    InterruptsMasked& operator=(const InterruptsMasked&) = delete;

private:
    UINT saved_;
};
