#pragma once
// The page arrows of the list screens: 8 x 8 pictures at pixel column 234, the up arrow at y 24
// while an earlier page exists, the down arrow at y 32 while a later one does; an arrow not
// shown is erased.

class CLCD;

inline constexpr int kPageArrowX = 234;

// At another column where a screen's rows reach further right.
void DrawPageArrows(CLCD* device, bool up, bool down, int x = kPageArrowX);
