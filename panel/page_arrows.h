#pragma once
// The page arrows of the list screens: 8 x 8 pictures at pixel column 234, the up arrow at y 24
// while an earlier page exists, the down arrow at y 32 while a later one does; an arrow not
// shown is erased.

class CLCD;

void DrawPageArrows(CLCD* device, bool up, bool down);
// The same pictures at another pixel column.
void DrawPageArrowsAt(CLCD* device, int x, bool up, bool down);
