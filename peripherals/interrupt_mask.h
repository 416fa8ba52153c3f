#pragma once
// External interrupts masked for the life of the object (nests: the previous posture comes back).

#include "platform/kernel/tx_api.h"

class InterruptMask {
public:
    InterruptMask() : saved_(tx_interrupt_control(TX_INT_DISABLE)) {}
    ~InterruptMask() { tx_interrupt_control(saved_); }
    InterruptMask(const InterruptMask&) = delete;
    InterruptMask& operator=(const InterruptMask&) = delete;

private:
    UINT saved_;
};
