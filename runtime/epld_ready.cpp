/*
 * Holds the single definition of the EPLD loaded flag, zero at power-up.
 */
#include "runtime/epld_ready.h"

uint8_t g_EpldReady = 0;
