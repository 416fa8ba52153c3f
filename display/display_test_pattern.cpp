// CDisplay: display tests (colour fills, bars, checkerboards, character rows, brightness ramps).

#include "display/display.h"
#include "render/ntcip_font.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

// TestColour gives this index a value that depends on colourCapability_. Index 3 (kOffColourIndex)
// always gives 0, so the pair lets patterns flip between a lit fill and a dark fill.
constexpr uint32_t kFullColourIndex = 4;
constexpr uint32_t kOffColourIndex = 3;

// A linear scan of the set; an empty set gives false.
bool OneOf(uint8_t p, std::initializer_list<uint8_t> set) {
    for (uint8_t v : set) {
        if (v == p) {
            return true;
        }
    }
    return false;
}

// Both bounds are inclusive, so Between(p, 12, 17) is true for 12 and for 17.
bool Between(uint8_t p, uint8_t low, uint8_t high) {
    return p >= low && p <= high;
}

// Patterns that light the sign at a set level: the illumination objects are saved before and
// restored after.
bool SavesIllumination(uint8_t p) {
    // This is the same set of patterns that StartTestPattern calls SaveIllumination for. Leaving
    // any of them therefore restores exactly what entering it saved.
    return OneOf(p, {2, 8, 25, 30, 31, 32, 35}) || Between(p, 12, 17);
}

}  // namespace

void CDisplay::OnDisplayTestMode() {
    frameState_ = kTestPattern;
    powerLimitFlags |= 0x40000000u;
}

// Returns a 15-bit colour with three 5-bit fields: 0x1F, 0x3E0 and 0x7C00 each fill one field. An
// index past 4 falls back to 0x1F.
uint32_t CDisplay::TestColour(uint32_t index) const {
    switch (index) {
        case 0:
            return 0x1F;
        case 1:
            return 0x3E0;
        case 2:
            return 0x7C00;
        case 3:
            return 0;
        case 4:
            // The full colour lights as many fields as the capability allows: 2 gives 0x3FF, two
            // fields; 3 gives 0x7FFF, all three fields; any other value gives only 0x1F.
            return colourCapability_ == 2 ? 0x3FF : colourCapability_ == 3 ? 0x7FFF : 0x1F;
        default:
            return 0x1F;
    }
}

// The flag is set only when a driver took the level. Without a driver, the next
// UpdateTestBrightness does not force.
void CDisplay::SendTestBrightness(uint32_t level) {
    if (currentDriver_ != nullptr) {
        currentDriver_->SetBrightness(level);
        test_.sentOwnBrightness = true;
    }
}

// Without the force, photocell control would keep its level in force by hysteresis and leave
// the driver at the level a pattern sent.
void CDisplay::UpdateTestBrightness() {
    // The flag is read and cleared in one step, so only the first update after a pattern-sent
    // level is forced.
    const bool forced = test_.sentOwnBrightness;
    test_.sentOwnBrightness = false;
    UpdateBrightness(forced);
}

// Sets how many DrawTestPattern calls make one step (callsPerStep) and, for pattern 10, how many
// steps make one sub-state (stepLimit). Both scale with the frame rate r. For example, at r = 30,
// pattern 7 advances every 90 calls.
void CDisplay::SetTestTiming(uint8_t p) {
    const uint32_t r = g_Render.frame_rate;
    auto set = [this](uint32_t calls, uint32_t limit) {
        test_.callsPerStep = calls;
        test_.stepLimit = limit;
    };
    // These brightness ramps step every 2 calls. stepLimit is left as it was.
    if (p == 25 || p == 35) {
        test_.callsPerStep = 2;
        return;
    }
    // Pattern 10 times each sub-state apart. Rows (5, 6) take r calls per step and 2 steps. Fills
    // (7, 8) and 24 take 3r calls and 1 step. Bars take r calls and 8 steps.
    if (p == 10) {
        const uint8_t s = test_.subState;
        if (s == 5 || s == 6) {
            set(r, 2);
        } else if (s == 7 || s == 8 || s == 24) {
            set(3 * r, 1);
        } else {
            set(r, 8);
        }
        return;
    }
    if (OneOf(p, {2, 7, 8, 9, 26, 27, 28, 32, 34, 36}) || Between(p, 11, 24)) {
        set(3 * r, 1);
    } else if (OneOf(p, {5, 6, 30, 31})) {
        set(r, 3);
    } else {
        set(r, 8);
    }
}

// Called once every callsPerStep calls while the same pattern stays selected. It moves colour and
// step in the way each pattern needs.
void CDisplay::AdvanceTestStep(uint8_t p) {
    TestPatternState& t = test_;
    // With colourCapability_ 2 the colour runs 0, 1, off (3), then 0: from 3, ++ gives 4, which is
    // past 2, so it wraps. With capability 3 it runs 0, 1, 2, 3, then 0.
    if (p == 2) {
        ++t.colour;
        if (t.colour == colourCapability_) {
            t.colour = kOffColourIndex;
        } else if (t.colour > colourCapability_) {
            t.colour = 0;
        }
    } else if (OneOf(p, {5, 6, 24, 31, 36})) {
        ++t.step;
        t.colour = kFullColourIndex;
    } else if (p == 12 || p == 15) {
        t.step = 0;
        t.colour = 0;
    } else if (p == 13 || p == 16) {
        t.colour = 1;
    } else if (p == 14 || p == 17) {
        t.colour = 2;
    } else if (OneOf(p, {25, 30, 35})) {
        if (t.colour == kFullColourIndex) {
            ++t.step;
            t.colour = kOffColourIndex;
        } else {
            t.colour = kFullColourIndex;
        }
    } else {
        ++t.colour;
        if (t.colour >= colourCapability_) {
            ++t.step;
            t.colour = 0;
        }
    }
}

// savedControl of 0 means nothing is saved. Only the first save records the operator's control and
// level, so a second test level never overwrites them. A saved control of 0 is treated as nothing
// to restore.
void CDisplay::SaveIllumination(uint32_t level, uint32_t sent) {
    if (test_.savedControl == 0) {
        test_.savedControl = uint8_t(g_DataBase.Get(dbo::dmsIllumControl));
        test_.savedLevel = uint8_t(g_DataBase.Get(dbo::dmsIllumManLevel));
    }
    // Both objects are written with notification. The given level is then sent straight to the
    // driver and marked as sent by the test.
    g_DataBase.Set(dbo::dmsIllumControl, 4, kDbNotify);
    g_DataBase.Set(dbo::dmsIllumManLevel, level, kDbNotify);
    SendTestBrightness(sent);
}

// Clearing the saved values lets the next SaveIllumination capture fresh ones.
void CDisplay::RestoreIllumination() {
    if (test_.savedControl == 0) {
        return;
    }
    g_DataBase.Set(dbo::dmsIllumControl, test_.savedControl, kDbNotify);
    g_DataBase.Set(dbo::dmsIllumManLevel, test_.savedLevel, kDbNotify);
    test_.savedControl = 0;
    test_.savedLevel = 0;
}

void CDisplay::StartTestPattern(uint8_t p) {
    TestPatternState& t = test_;
    // The old pattern's illumination is restored first. That also clears savedControl, so a save
    // for the new pattern reads the operator's values and not the previous test level.
    if (SavesIllumination(t.previous)) {
        RestoreIllumination();
    }
    // Leaving pattern 10 while in sub-state 24 sets it back to 7, so the next run of pattern 10
    // starts with the dim fills.
    if (t.previous == 10 && t.subState == 24) {
        t.subState = 7;
    }
    const uint32_t levels = g_DataBase.Get(dbo::dmsIllumNumBrightLevels);
    const uint32_t scaler = g_DataBase.Get(dbo::brenIllumBrightnessScaler);
    // Bright patterns get the full number of levels as manual level and levels*scaler/100 as
    // driver level. Dim ones get a tenth. For example, with levels 100 and scaler 80: 100 and 80,
    // or 10 and 8. For the dim case, levels/10 is truncated first.
    if (OneOf(p, {2, 8, 15, 16, 17, 25, 30, 31, 32, 35})) {
        SaveIllumination(levels, levels * scaler / 100);
    } else if (Between(p, 12, 14)) {
        SaveIllumination(levels / 10, levels / 10 * scaler / 100);
    }
    t.previous = p;
    t.calls = 0;
    // The starting colour matches the fixed colour AdvanceTestStep keeps for each pattern.
    if (OneOf(p, {5, 6, 25, 30, 31, 35})) {
        t.colour = kFullColourIndex;
    } else if (p == 13 || p == 16) {
        t.colour = 1;
    } else if (p == 14 || p == 17) {
        t.colour = 2;
    } else {
        t.colour = 0;
    }
}

// Runs once per frame. SetTestTiming runs first so the call count is checked against the current
// sub-state's timing. A newly selected pattern is started; the same pattern advances after
// callsPerStep calls.
void CDisplay::DrawTestPattern(uint8_t p) {
    TestPatternState& t = test_;
    CSurface& surface = g_Render.Surface();
    // Pins the frame to page 1 while a test is drawn.
    signMessage_.page_counter = 1;
    g_Render.page_number = 1;
    SetTestTiming(p);
    if (p == t.previous) {
        if (++t.calls >= t.callsPerStep) {
            t.calls = 0;
            AdvanceTestStep(p);
        }
    } else {
        StartTestPattern(p);
    }
    const uint32_t levels = g_DataBase.Get(dbo::dmsIllumNumBrightLevels);
    // Deliberately not divided yet. With levels 100 and scaler 80, scaled is 8000: pattern 7 sends
    // 8, and patterns 25/35 ramp up to 80.
    const uint32_t scaled = levels * g_DataBase.Get(dbo::brenIllumBrightnessScaler);
    const uint32_t c = TestColour(t.colour);
    // The beacon is switched on once per test session. Pattern 1 restores it from the current
    // buffer and clears beaconTest so the next test sets it again.
    if (p != 1 && t.beaconTest == 0) {
        beaconFlag = 1;
        t.beaconTest = 1;
    }
    switch (p) {
        case 1:
            // Pattern 1 ends the test: it blanks the surface and hands the frame state back to
            // new-message handling.
            t.step = 0;
            frameState_ = kNewMessage;
            surface.Fill(0);
            beaconFlag = g_DataBase.Get(dbo::currentBufferBeacon) != 0 ? 1 : 0;
            t.beaconTest = 0;
            UpdateTestBrightness();
            return;
        case 3:
        case 4:
            // The step wraps at 8, matching the 8-pixel bar spacing, so the bars shift one pixel
            // per step through offsets 0 to 7.
            if (t.step > 7) {
                t.step = 0;
            }
            if (p == 3) {
                DrawColumnBars(c, t.step);
            } else {
                DrawRowBars(c, t.step);
            }
            UpdateTestBrightness();
            return;
        case 5:
            DrawLetterRows(c);
            UpdateTestBrightness();
            return;
        case 6:
            DrawDigitRows(c);
            UpdateTestBrightness();
            return;
        case 7:
            surface.Fill(c);
            // Sends its own dim level on every call instead of following the photocell.
            SendTestBrightness(scaled / 1000);
            return;
        case 9:
            // step runs 0 to 20, so step/2 gives 11 levels. With scaled 8000 the driver gets 0, 8,
            // 16 and so on up to 80.
            if (t.step > 20) {
                t.step = 0;
            }
            surface.Fill(c);
            SendTestBrightness(scaled / 1000 * (t.step / 2));
            return;
        case 10:
            DrawPatternTen(c, scaled);
            return;
        case 11:
            DrawGlyphCells(c);
            UpdateTestBrightness();
            return;
        case 18:
            FillOddRows(c);
            UpdateTestBrightness();
            return;
        case 19:
            FillEvenRows(c);
            UpdateTestBrightness();
            return;
        case 20:
            FillOddColumns(c);
            UpdateTestBrightness();
            return;
        case 21:
            FillEvenColumns(c);
            UpdateTestBrightness();
            return;
        case 22:
            FillCheckerOdd(c);
            UpdateTestBrightness();
            return;
        case 23:
            FillCheckerEven(c);
            UpdateTestBrightness();
            return;
        // These patterns return without drawing or sending any brightness.
        case 24:
        case 33:
        case 34:
        case 36:
            return;
        case 25:
        case 35:
            // Ramps the driver level from 0 to scaled/100 and then wraps. step itself is the level
            // sent, and it grows once per lit-and-dark pair.
            if (t.step > scaled / 100) {
                t.step = 0;
            }
            surface.Fill(c);
            SendTestBrightness(t.step);
            return;
        case 32:
            // Packs three 8-bit components into 5-bit fields; the second is taken from
            // testColour[2]. For {255, 0, 128} the result is 31 + 0 + (16 << 10) = 16415.
            surface.Fill((testColour[0] >> 3) + ((testColour[2] >> 3) << 5) +
                         ((testColour[1] >> 3) << 10));
            UpdateTestBrightness();
            return;
        default:
            // Pattern 8 and patterns 12 to 17 keep their step. Any pattern not listed clears step
            // and draws nothing.
            if (p == 2 || p == 8 || Between(p, 12, 17) || p == 30 || p == 31) {
                if (p != 8 && !Between(p, 12, 17)) {
                    t.step = 0;
                }
                surface.Fill(c);
                UpdateTestBrightness();
                return;
            }
            t.step = 0;
            return;
    }
}

// The cycle of pattern 10: dim colour fills, bright colour fills, letter rows, column bars, row
// bars, digit rows, and again.
void CDisplay::DrawPatternTen(uint32_t c, uint32_t scaled) {
    TestPatternState& t = test_;
    // Once enough steps have run, the sub-state moves on: 7→8→5→3→4→6→7, and 24 goes to 7. An
    // unknown sub-state is left as it is here and changed to 7 by the next switch.
    if (t.step >= t.stepLimit) {
        t.colour = 0;
        t.step = 0;
        switch (t.subState) {
            case 3:
                t.subState = 4;
                break;
            case 4:
                t.subState = 6;
                break;
            case 5:
                t.subState = 3;
                break;
            case 6:
                t.subState = 7;
                break;
            case 7:
                t.subState = 8;
                break;
            case 8:
                t.subState = 5;
                break;
            case 24:
                t.subState = 7;
                break;
            default:
                break;
        }
    }
    switch (t.subState) {
        case 3:
            DrawColumnBars(c, t.step);
            UpdateTestBrightness();
            break;
        case 4:
            DrawRowBars(c, t.step);
            UpdateTestBrightness();
            break;
        case 5:
            // The row sub-states draw in the full colour whatever colour the cycle is on.
            DrawLetterRows(TestColour(kFullColourIndex));
            UpdateTestBrightness();
            break;
        case 6:
            DrawDigitRows(TestColour(kFullColourIndex));
            UpdateTestBrightness();
            break;
        case 7:
            g_Render.Surface().Fill(c);
            // Clearing oneShot makes the next sub-state 8 skip its bright level on its first call.
            SendTestBrightness(scaled / 1000);
            t.oneShot = 0;
            break;
        case 8:
            g_Render.Surface().Fill(c);
            // The bright level is sent from the second call of sub-state 8 onward. On the first
            // call, the driver stays at the dim level left by sub-state 7.
            if (t.oneShot != 0) {
                SendTestBrightness(scaled / 100);
            }
            t.oneShot = 1;
            break;
        case 24:
            UpdateTestBrightness();
            break;
        default:
            // An unknown sub-state draws nothing on this call and starts the cycle at the dim
            // fills on the next.
            t.subState = 7;
            break;
    }
}

void CDisplay::FillOddRows(uint32_t colour) {
    CSurface& s = g_Render.Surface();
    for (int32_t y = 1; y < s.Height(); y += 2) {
        s.FillRow(y, colour);
    }
}

void CDisplay::FillEvenRows(uint32_t colour) {
    CSurface& s = g_Render.Surface();
    for (int32_t y = 0; y < s.Height(); y += 2) {
        s.FillRow(y, colour);
    }
}

void CDisplay::FillOddColumns(uint32_t colour) {
    CSurface& s = g_Render.Surface();
    for (int32_t x = 1; x < s.Width(); x += 2) {
        s.FillColumn(x, colour);
    }
}

void CDisplay::FillEvenColumns(uint32_t colour) {
    CSurface& s = g_Render.Surface();
    for (int32_t x = 0; x < s.Width(); x += 2) {
        s.FillColumn(x, colour);
    }
}

// Sets every pixel whose x+y is even. The row's start flips between 0 and 1.
void CDisplay::FillCheckerEven(uint32_t colour) {
    CSurface& s = g_Render.Surface();
    for (int32_t y = 0; y < s.Height(); ++y) {
        for (int32_t x = y % 2; x < s.Width(); x += 2) {
            s.SetPixel(x, y, colour);
        }
    }
}

// The complement of FillCheckerEven: every pixel whose x+y is odd.
void CDisplay::FillCheckerOdd(uint32_t colour) {
    CSurface& s = g_Render.Surface();
    for (int32_t y = 0; y < s.Height(); ++y) {
        for (int32_t x = 1 - y % 2; x < s.Width(); x += 2) {
            s.SetPixel(x, y, colour);
        }
    }
}

// Fills every 8th row starting at start. A start past the last row draws nothing.
void CDisplay::DrawRowBars(uint32_t colour, uint32_t start) {
    CSurface& s = g_Render.Surface();
    for (int32_t y = int32_t(start); y < s.Height(); y += 8) {
        s.FillRow(y, colour);
    }
}

void CDisplay::DrawColumnBars(uint32_t colour, uint32_t start) {
    CSurface& s = g_Render.Surface();
    for (int32_t x = int32_t(start); x < s.Width(); x += 8) {
        s.FillColumn(x, colour);
    }
}

// Tiles the surface with 6-pixel-wide, 8-pixel-tall cells and sets the same listed pixel offsets
// in each cell.
void CDisplay::DrawGlyphCells(uint32_t colour) {
    static constexpr int8_t kPixels[][2] = {{1, 1}, {1, 2}, {1, 4}, {1, 5}, {3, 1}, {3, 2}, {3, 4},
                                            {3, 5}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {4, 1},
                                            {4, 2}, {4, 3}, {4, 4}, {4, 5}, {5, 2}, {5, 3}, {5, 4}};
    CSurface& s = g_Render.Surface();
    for (int32_t cy = 0; cy < s.Height(); cy += 8) {
        for (int32_t cx = 0; cx < s.Width(); cx += 6) {
            for (const auto& p : kPixels) {
                if (p[0] < 6 && p[1] < 8) {
                    s.SetPixel(cx + p[0], cy + p[1], colour);
                }
            }
        }
    }
}

void CDisplay::DrawLetterRows(uint32_t colour) {
    DrawCharacterRows(colour, false);
}

void CDisplay::DrawDigitRows(uint32_t colour) {
    DrawCharacterRows(colour, true);
}

// Letter rows run 'A'.. 'Z', 'a'.. on across the lines; digit rows repeat one character per line,
// '1'.. '9', 'A'..
void CDisplay::DrawCharacterRows(uint32_t colour, bool digits) {
    CSurface& s = g_Render.Surface();
    // An off colour (0) is turned into 0x7FFF for letter rows so they stay visible. Digit rows
    // keep it as given.
    const uint32_t foreground = colour == 0 && !digits ? 0x7FFF : colour;
    signMessage_.page_background_colour = 0;
    signMessage_.foreground_colour = foreground;
    signMessage_.character_background_colour = CSurface::kNoColour;
    s.SetForeground(foreground);
    s.SetBackground(CSurface::kNoColour);
    // Uses the message's current font, or the database default when the message has none.
    const uint32_t number = signMessage_.current_font != 0 ? signMessage_.current_font
                                                           : g_DataBase.Get(dbo::defaultFont);
    CNTCIPFont font(CNTCIPFont::FindSlot(number));
    const int32_t height = font.Height();
    const uint32_t type = g_DataBase.Get(dbo::dmsSignType);
    const bool matrix = type == 4 || type == 5 || type == 132 || type == 133;
    // For the four listed sign types, digit lines are spaced by the configured character height
    // instead of the font height plus line spacing.
    const int32_t advance = digits && matrix
                                ? int32_t(g_DataBase.Get(dbo::vmsCharacterHeightPixels))
                                : height + font.LineSpacing();
    // A zero or negative advance would keep y from growing, so the loop would never end.
    if (height <= 0 || advance <= 0) {
        return;
    }
    const SurfaceRect clip{0, 0, s.Width(), s.Height()};
    char letter = 'A';
    char line = '1';
    for (int32_t y = 0; y < s.Height(); y += advance) {
        int32_t x = 0;
        bool first = true;
        while (x < s.Width()) {
            char c = digits ? line : letter;
            const int32_t before = x;
            s.DrawText(font, &c, 1, x, y, clip, false, -1, first, false, nullptr);
            first = false;
            if (!digits) {
                // The letter moves on for every attempt, even an undrawn one, and wraps Z→a and
                // z→A.
                letter = letter == 'Z' ? 'a' : letter == 'z' ? 'A' : char(letter + 1);
            }
            if (x <= before) {
                break;  // the font has no such character
            }
        }
        if (digits) {
            // Each new line takes the next character: 1 to 9, then A to Z, then back to 1.
            line = line == '9' ? 'A' : line == 'Z' ? '1' : char(line + 1);
        }
    }
}
