#pragma once
// The display EPLD's loaded flag: 1 after a good load, 0 from the start of a load and at
// power-up. The sign driver writes it; the CAN controller driver, reached through the same EPLD,
// idles while it is 0. A plain byte, read by task and interrupt code.

#include <cstdint>

extern uint8_t g_EpldReady;
