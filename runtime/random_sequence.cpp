/*
 * Steps a private linear congruential state and returns bits 16 to 30 of each new value.
 */
#include "runtime/random_sequence.h"

namespace {
uint32_t g_state = 1;
}  // namespace

void RandomSequenceSeed(uint32_t seed) {
    g_state = seed;
}

uint32_t RandomSequenceNext() {
    g_state = g_state * 1103515245u + 12345u;
    return (g_state / 65536u) % (kRandomSequenceMax + 1u);
}
