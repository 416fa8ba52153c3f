/*
 * Do-nothing callbacks: written bytes are discarded, and reads and frame sends report 0.
 */
#include "comm/links/link_callbacks.h"

void NonePutChar(uint8_t) {}
int NoneGetChar(uint8_t*) {
    return 0;
}
int NoneSendFrame(const uint8_t*, uint32_t) {
    return 0;
}
