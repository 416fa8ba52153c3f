#pragma once
// The uniqueness rule for new community names typed on the panel: two names are one when they
// are as long and each character falls into the same group of the keypad's keys.

// 0 when the text has the key groups of the administrator's or a user's community name.
int IsPasswordUnique(const char* text);
// 1 when both are as long and each pair of characters is in one key group.
int SameKeyGroups(const char* a, const char* b);
