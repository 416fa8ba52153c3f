#pragma once
// Request processing: the process callback of every agent. Checks the community,
// walks the MIB for each varbind (a set in a validate pass and a commit pass),
// turns the handlers' answers into response values, sends the response and then
// lets the sign (agent_sign.h) act on what was set.

#include <cstdint>

#include "ntcip/snmp_agent.h"

int snmp_process(snmp_agent* agent, uint32_t version, uint32_t security_model,
                 const char* community, uint32_t community_length, uint32_t security_flags,
                 const char* context_engine_id, const char* context_name, uint32_t message_model,
                 snmp_pdu* pdu, uint32_t pending_slot);

// What request processing asks of the interfaces, which implement it in the communication
// subsystem; the wiring hands it to the agent. Without it: resolution 0, trap poll disabled.
class RequestServices {
public:
    // Resolution byte of auxiliary I/O port slot 0..135.
    virtual uint8_t PeripheralTableType(uint32_t slot) = 0;
    // Trap poll of a serial interface: when it is enabled and a trap is queued, the
    // request is answered by that trap instead (SendPendingTrap).
    virtual bool IsTrapPollDisabled(snmp_agent* agent) = 0;
    virtual bool IsTrapBufferEmpty(snmp_agent* agent) = 0;
    virtual void SendPendingTrap(snmp_agent* agent, uint32_t version, uint32_t security_model,
                                 uint32_t security_flags, const char* context_engine_id,
                                 const char* context_name, uint32_t message_model) = 0;

protected:
    ~RequestServices() = default;
};
void snmp_process_set_services(RequestServices* services);
