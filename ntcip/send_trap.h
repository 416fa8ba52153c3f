#pragma once
// Sending a trap to every interface. The interfaces (CNTCIP) belong to communications, above the
// agent, so the agent's own callers (event logging) and the tasks below communications send
// through this hook, which the wiring points at CNTCIP::SendTrap.

#include <cstdint>

#include "ntcip/trap_record.h"

using NtcipSendTrapFn = int (*)(uint32_t generic, uint32_t specific, uint32_t count,
                                const trap_varbind* varbinds);

// Sends through the installed hook: its result, 0 (nothing sent) while none is installed.
int ntcip_send_trap(uint32_t generic, uint32_t specific, uint32_t count,
                    const trap_varbind* varbinds);
void ntcip_set_send_trap(NtcipSendTrapFn fn);

// An enterprise-specific trap (generic 6) with the two variables sysLocation and globalTime,
// then the `extraCount` further ones given (at most 8).
int ntcip_send_location_trap(uint32_t specific, const trap_varbind* extra = nullptr,
                             uint32_t extraCount = 0);
