#pragma once
// Sending a trap to every interface. The interfaces (CNTCIP) belong to communications, above the
// agent, so the agent's own callers (event logging) and the tasks below communications send
// through the TrapSender that communications implements and the wiring hands to the agent.

#include <cstdint>

#include "ntcip/trap_record.h"

using NtcipSendTrapFn = int (*)(uint32_t generic, uint32_t specific, uint32_t count,
                                const trap_varbind* varbinds);

class TrapSender {
public:
    // Filters the trap and queues it for every interface: 1 queued, 0 not.
    virtual int SendTrap(uint32_t generic, uint32_t specific, uint32_t count,
                         const trap_varbind* varbinds) = 0;

protected:
    ~TrapSender() = default;
};

// Sends through the installed sender: its result, 0 (nothing sent) while none is installed.
int ntcip_send_trap(uint32_t generic, uint32_t specific, uint32_t count,
                    const trap_varbind* varbinds);
void ntcip_set_trap_sender(TrapSender* sender);
// A plain function as the sender, for callers that have no interfaces (tests, test hosts);
// null installs none.
void ntcip_set_send_trap(NtcipSendTrapFn fn);

// An enterprise-specific trap (generic 6) with the two variables sysLocation and globalTime,
// then the `extraCount` further ones given (at most 8).
int ntcip_send_location_trap(uint32_t specific, const trap_varbind* extra = nullptr,
                             uint32_t extraCount = 0);
