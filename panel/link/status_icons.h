#pragma once
// The panel's six status icons. Their states are shared bytes that any task sets
// (SetPanelIndicator); the panel manager draws, once per pass, only the icons whose state
// changed since it last drew them, and steps the two animations (icon 3, a key; icon 6,
// communication activity).
//
// Icon  position  states
//  1    x 8       2 letter C; 3 padlock (sticky until a state 1); 4 letter R, drawn once, then
//                 back to 1; others erase
//  2    x 0       2 letters LT (local port); others erase
//  3    x 232     1, 2, 3 the hourglass frames, advancing each pass; 4 erase, then 5 (idle)
//  4    x 224     0, 1 mains; 2..6 battery full to empty; others erase
//  5    x 216     1 link; others erase
//  6    x 16      1 double arrow; 2 and 3 wait a pass each; 4 erase, then 5 (idle)

#include <cstdint>

class CLCD;

inline constexpr int kStatusIcons = 6;

// Sets the state of icon 1..6 (another number does nothing); callable from any task.
void SetPanelIndicator(int icon, int state);
uint8_t PanelIndicator(int icon);
// The states of a power-up (each boot's panel manager starts from them).
void ResetPanelIndicators();

class PanelStatusIcons {
public:
    // Which icons are kept up to date.
    static constexpr uint8_t kAll = 0;
    static constexpr uint8_t kFirstFour = 1;
    static constexpr uint8_t kPortAndKey = 2;
    static constexpr uint8_t kNone = 3;

    // One pass: the icons of the set whose state changed are drawn (all of them after the
    // device reported them invalid), the animations advance.
    void Update(CLCD& device, uint8_t iconSet, bool invalid);
    void Forget();

private:
    void Draw(CLCD& device, int icon, uint8_t state);

    static constexpr uint8_t kUnknown = 0xFF;
    uint8_t drawn_[kStatusIcons] = {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown};
};
