#pragma once
// The controller's own pseudo-random sequence, the C library's rand() recurrence (values 0 to
// 32767) kept apart from it: the network stack seeds and draws on rand() from its own threads,
// so a sequence seeded here at start-up repeats from run to run.

#include <cstdint>

inline constexpr uint32_t kRandomSequenceMax = 32767;

// Restarts the sequence from the seed.
void RandomSequenceSeed(uint32_t seed);
// The next value, 0 .. kRandomSequenceMax.
uint32_t RandomSequenceNext();
