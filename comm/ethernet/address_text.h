#pragma once
// The boot monitor's address texts: dotted quads and MAC addresses.

#include <cstdint>

// Parses "a.b.c.d" (each 0-255); false for anything else.
bool ParseDottedQuad(const char* text, uint32_t* address);
// Parses six hexadecimal numbers separated by ":".
bool ParseMacAddress(const char* text, uint8_t mac[6]);
