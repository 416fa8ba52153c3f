#pragma once
// A status request on a changeable message, as the panel saves and frees messages: the request
// is written (notified) into the message's dmsMessageStatus and the status read back up to five
// times, 10, 20, 30, 40 and 50 ticks apart, while the display task serves it (150 ticks at most).

#include <cstdint>

inline constexpr uint32_t kStatusRequestPolls = 5;
inline constexpr uint32_t kStatusRequestStepTicks = 10;

// index: message number - 1 (0..499). 1 when the status became the wanted one; 0 on error (5),
// on any status but the request, when the fifth read still shows the request, or for an index
// beyond the table.
int RequestMessageStatus(uint32_t index, uint32_t request, uint32_t wanted);
