#pragma once
// The SNMP net driver of the link stand-ins (the interface table's Ethernet links): it
// carries nothing: create reports the 5120 bytes a link takes, receive waits for ever, send
// drops the message and counts it.

#include <cstdint>

inline constexpr uint32_t kLinkStandInMemory = 5120;

int LinkStandInDriver(uint32_t operation, uint32_t* length);

// Creates the semaphore the stand-in receives wait on (once per boot, before the agents).
bool LinkStandInsStart();
// Messages the stand-in drivers were asked to send.
uint32_t LinkStandInsDropped();
