#pragma once
// The CHAP callbacks the agent layer hands to every PPP link: the challenge (the next identifier
// of a counter shared by all links, the CHAP name, 32 to 63 random octets) and the two secret
// callbacks (the CHAP name and secret of the CHAP table's first row).

#include <cstdint>

// Sizes of the caller's areas: name 32 octets, secret 64, challenge 66.
int chap_challenge_callback(uint8_t* value, uint32_t* length, uint8_t* identifier, char* name);
int chap_secret_callback(char* unused, char* name, char* secret);
int chap_secret_callback2(char* unused, char* name, char* secret);

// The identifier counter back to its start (10: the first challenge carries 11).
void ChapCallbacksReset();
