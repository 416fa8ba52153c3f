#pragma once
// What the SNMP agent asks of the sign: the activation of the requested message, the passes over
// the message and graphic tables, and memory clear. The display implements it; the wiring hands
// it to the agent.

class SignServices {
public:
    // After the commit of dmsActivateMessage.0, before the response: true when the activation
    // was refused.
    virtual bool ActivateRequestedMessage() = 0;
    // After the response to a set naming a dmsMessageStatus / dmsGraphicStatus instance.
    virtual void ProcessMessageTable() = 0;
    virtual void ProcessGraphicTable() = 0;
    // On every access of dmsMemoryMgmt: the memory-management and commanded-reset step.
    virtual void ClearMemory() = 0;

protected:
    ~SignServices() = default;
};
