#pragma once
// Where the panel device copies every byte it writes to the panel (the remote-panel server).

#include <cstdint>

class PanelMirror {
public:
    virtual ~PanelMirror() = default;
    // 1 when queued, 0 when dropped.
    virtual int PutChar(uint8_t byte) = 0;
    // The bytes that follow stand on their own (the screen is about to be cleared): a follower
    // that came late or lost bytes may start here.
    virtual void Resync() {}
};
