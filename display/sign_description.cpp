// CDisplay: the sign description: display update rate, geometry objects written by the
// configuration screens, the display option byte and the sign model and serial-number texts.
#include <cstdio>

#include "display/display.h"
#include "runtime/os_wrappers.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

// Rows of the module table (counted from 0).
constexpr uint32_t kControllerSerialRow = 1;
// Row 6 holds two texts: the model in the moduleModel column and the sign serial number in the
// moduleVersion column.
constexpr uint32_t kSignModelRow = 6;

// Maps an inclusive range of module type ids, first to last, to a family number and a colour text.
// The family number picks the name in FamilyName, and the colour text ends the model text.
struct ModelFamily {
    uint16_t first;
    uint16_t last;
    uint8_t family;
    const char* colour;
};

// Searched from the top, and the first range holding the id wins. The ranges do not overlap, but
// they leave gaps, such as 156 to 168, 170 to 171 and everything from 173 up. Ids in a gap get the
// fallback in FamilyOf.
constexpr ModelFamily kFamilies[] = {
    {0, 0, 1, " "},       {1, 8, 1, "A"},      {9, 12, 1, "RA"},     {13, 16, 1, "RG"},
    {17, 20, 1, "RGB"},   {21, 24, 2, "A"},    {25, 26, 1, " "},     {27, 27, 1, "RG"},
    {28, 57, 4, "A"},     {58, 63, 4, "RG"},   {64, 65, 4, "A"},     {66, 69, 4, "RG"},
    {70, 71, 4, "A"},     {72, 93, 4, "RGB"},  {94, 97, 2, "RGB"},   {98, 101, 2, "RA"},
    {102, 105, 2, "RG"},  {106, 106, 1, "A"},  {107, 108, 1, " "},   {109, 114, 3, "A"},
    {115, 115, 1, " "},   {116, 117, 5, "W"},  {118, 118, 2, "A"},   {119, 119, 2, "RGB"},
    {120, 125, 3, "A"},   {126, 128, 1, "A"},  {129, 153, 1, " "},   {154, 154, 2, "A"},
    {155, 155, 2, "RGB"}, {169, 169, 2, "RG"}, {172, 172, 2, "RGB"},
};

// Finds the row by a linear scan and returns a reference to static storage, so the result stays
// valid after the call. For example, id 60 falls in 58 to 63 and gives family 4, "RG". Id 160
// matches no row and gets kOther: family 1 with colour " ".
const ModelFamily& FamilyOf(uint32_t id) {
    static constexpr ModelFamily kOther = {0, 0, 1, " "};
    for (const ModelFamily& f : kFamilies) {
        if (id >= f.first && id <= f.last) {
            return f;
        }
    }
    return kOther;
}

// Family 2 takes its name from dmsSignAccess, and for access 8 also from the horizontal pitch.
// Family 3 looks only at the pitch. Family 1, and any number not listed, gives "RA-1000".
const char* FamilyName(uint32_t family) {
    switch (family) {
        case 2:
            switch (g_DataBase.Get(dbo::dmsSignAccess)) {
                case 2:
                    return "RA-20X0";
                case 4:
                    return "RA-21X0";
                case 8: {
                    const uint32_t pitch = g_DataBase.Get(dbo::vmsHorizontalPitch);
                    // For example, access 8 with pitch 44 gives "RA-24X0", while pitch 33 gives
                    // "RA-23X0".
                    return pitch == 66 || pitch == 44 || pitch == 20 ? "RA-24X0" : "RA-23X0";
                }
                default:
                    return "RA-2XX0";
            }
        case 3:
            return g_DataBase.Get(dbo::vmsHorizontalPitch) == 44 ? "RB-4100" : "RB-4000";
        case 4:
            return "RC-3XXX";
        case 5:
            return "RD-5XXX";
        default:
            return "RA-1000";
    }
}

// A quotient whose divisor is not set shows 0.
int Quotient(uint32_t a, uint32_t b) {
    // For example, Quotient(16, 7) is 2 because integer division truncates, and Quotient(16, 0) is
    // 0.
    return b == 0 ? 0 : int(a / b);
}

void StoreText(const DbObject& object, uint32_t row, const char* text, int length) {
    // A negative length, as snprintf returns on an encoding error, is stored as an empty text
    // rather than cast to a huge unsigned count.
    g_DataBase.SetText(object, text, uint32_t(length < 0 ? 0 : length), kDbNotify, row);
}

// Writes "SN: " and the decimal number into the moduleVersion column at the given row. A number of
// 0 is written as "SN: ----" instead.
void StoreSerial(const DbObject& serial, uint32_t row) {
    char text[24];
    const uint32_t number = g_DataBase.Get(serial);
    const int length = number != 0 ? std::snprintf(text, sizeof text, "SN: %d", int(number))
                                   : std::snprintf(text, sizeof text, "SN: ----");
    StoreText(dbo::moduleVersion, row, text, length);
}

}  // namespace

// Copies the stored rate, clamped, into every face config. It then applies the first face's rate
// to the renderer and timer, and finally rebuilds the model and serial texts from the database.
void CDisplay::DescribeSign() {
    const uint32_t stored = g_DataBase.Get(dbo::brenDisplayRate);
    for (disp::face_config& c : faceConfigs_) {
        // Uses the same clamp as SetDisplayRate: a stored 0 becomes 10, 250 becomes 100, and 25
        // stays 25.
        c.frame_rate = uint8_t(stored == 0 ? 10 : stored > 100 ? 100 : stored);
    }
    SetDisplayRate(faceConfigs_[0].frame_rate);
    FormatSignModel();
}

void CDisplay::SetDisplayRate(uint32_t rate) {
    // The tick timer serves 1 to 100 updates per second; 0 stands for the default 10.
    if (rate == 0) {
        rate = 10;
    } else if (rate > 100) {
        rate = 100;
    }
    g_Render.frame_rate = uint8_t(rate);
    // The timer period is in hundredths of a second, found by integer division. Rate 10 gives
    // period 10, rate 30 gives 3, and rate 60 gives 1.
    period = 100 / rate;
    // The clamped rate, not the requested one, is written back to the database.
    g_DataBase.Set(dbo::brenDisplayRate, rate, kDbNotify);
    // The timer is reprogrammed only when one exists. It is deactivated, given the new period
    // starting from firstTick, and then reactivated.
    if (hasTimer) {
        os_timer_deactivate(&timer);
        ULONG previous = 0;
        os_timer_change(&timer, firstTick, period, &previous);
        os_timer_activate(&timer);
    }
    // Reports the rate the period really gives, which can differ from the one requested. Rate 30
    // gives period 3 and so 33 runs per second, and rate 60 gives period 1 and so 100.
    runsPerSecond = uint8_t(100 / period);
}

// A zero cell size becomes 1 so the rounding below never divides by zero. Sign type 5 keeps only
// the character height, type 4 keeps both character sizes, and any other type stores 0 for both.
// The pixel size is then rounded up to whole cells.
void CDisplay::SetSignGeometry(uint32_t moduleTypeId, uint32_t pixelHeight, uint32_t pixelWidth,
                               uint32_t cellHeight, uint32_t cellWidth) {
    cellHeight = cellHeight == 0 ? 1 : cellHeight;
    cellWidth = cellWidth == 0 ? 1 : cellWidth;
    switch (g_DataBase.Get(dbo::dmsSignType)) {
        case 5:
            g_DataBase.Set(dbo::vmsCharacterHeightPixels, cellHeight, kDbNotify);
            g_DataBase.Set(dbo::vmsCharacterWidthPixels, 0, kDbNotify);
            break;
        case 4:
            g_DataBase.Set(dbo::vmsCharacterHeightPixels, cellHeight, kDbNotify);
            g_DataBase.Set(dbo::vmsCharacterWidthPixels, cellWidth, kDbNotify);
            break;
        default:
            g_DataBase.Set(dbo::vmsCharacterHeightPixels, 0, kDbNotify);
            g_DataBase.Set(dbo::vmsCharacterWidthPixels, 0, kDbNotify);
            break;
    }
    g_DataBase.Set(dbo::brenModuleID, moduleTypeId, kDbNotify);
    // Rounds up to a multiple of the cell size. For example, pixelHeight 20 with cellHeight 7
    // gives (20 + 6) / 7 = 3 cells, which is 21 pixels. A cell size of 1 leaves the value
    // unchanged.
    const uint32_t height = (pixelHeight + cellHeight - 1) / cellHeight * cellHeight;
    const uint32_t width = (pixelWidth + cellWidth - 1) / cellWidth * cellWidth;
    // Only the low 16 bits of each size are stored.
    g_DataBase.Set(dbo::vmsSignHeightPixels, height & 0xFFFF, kDbNotify);
    g_DataBase.Set(dbo::vmsSignWidthPixels, width & 0xFFFF, kDbNotify);
}

// Keeps a copy in displayOptions_ and stores the byte in the database with flags 0, unlike the
// kDbNotify used by the other setters here.
void CDisplay::SetDisplayOptions(uint8_t options) {
    displayOptions_ = options;
    g_DataBase.Set(dbo::brenDisplayOptions, options, 0);
}

// Builds the model text from the family of brenModuleID, the sign type, the pixel size, the
// character cells and the pitch. It then refreshes both serial-number texts.
void CDisplay::FormatSignModel() {
    const ModelFamily& family = FamilyOf(g_DataBase.Get(dbo::brenModuleID));
    const char* name = FamilyName(family.family);
    const char* colour = family.colour;
    const uint32_t type = g_DataBase.Get(dbo::dmsSignType);
    const uint32_t height = g_DataBase.Get(dbo::vmsSignHeightPixels);
    const uint32_t width = g_DataBase.Get(dbo::vmsSignWidthPixels);
    const int pitch = int(g_DataBase.Get(dbo::vmsHorizontalPitch));
    char text[96];
    int length = 0;
    // For families 1 and 2 with sign type 4 or 5, a character height of 0 is first set to 7.
    // Without this, the line count below would be 0.
    if (family.family == 1 || family.family == 2) {
        if ((type == 4 || type == 5) && g_DataBase.Get(dbo::vmsCharacterHeightPixels) == 0) {
            g_DataBase.Set(dbo::vmsCharacterHeightPixels, 7, kDbNotify);
        }
    }
    const uint32_t cellHeight = g_DataBase.Get(dbo::vmsCharacterHeightPixels);
    const uint32_t cellWidth = g_DataBase.Get(dbo::vmsCharacterWidthPixels);
    // Both counts go through Quotient, so a zero cell size shows 0. For example, height 14 with
    // cell height 7 gives 2 lines.
    const int lines = Quotient(height, cellHeight);
    const int characters = Quotient(width, cellWidth);
    switch (family.family) {
        case 1:
        case 2:
            // Example: module id 5 (family 1, "A"), type 4, height 14 over cells of 7, width 60
            // over cells of 5, and pitch 20 gives "RA-1000-2-12-20-A".
            if (type == 4) {
                length = std::snprintf(text, sizeof text, "%s-%d-%d-%d-%s", name, lines, characters,
                                       pitch, colour);
            } else if (type == 5) {
                length = std::snprintf(text, sizeof text, "%s-%d-%dx%d-%d-%s", name, lines,
                                       int(cellHeight), int(width), pitch, colour);
            } else {
                length = std::snprintf(text, sizeof text, "%s-%dx%d-%d-%s", name, int(height),
                                       int(width), pitch, colour);
            }
            break;
        case 3: {
            // Family 3 shows 12 when the pitch is 44 and 18 for any other pitch, in place of the
            // pitch itself.
            const int p = pitch == 44 ? 12 : 18;
            if (type == 4) {
                length = std::snprintf(text, sizeof text, "%s-%d-%d-%d-%s", name, lines, characters,
                                       p, colour);
            } else if (type == 5) {
                length = std::snprintf(text, sizeof text, "%s-%d-%dx%d-%d-%s", name, lines, p,
                                       int(cellHeight), int(width), colour);
            } else {
                length = std::snprintf(text, sizeof text, "%s-%dx%d-%d-%s", name, int(height),
                                       int(width), p, colour);
            }
            break;
        }
        case 4:
            length = std::snprintf(text, sizeof text, "%s-%dx%d-%d-%s", name, int(height),
                                   int(width), pitch, colour);
            break;
        default:
            // Reached only by family 5, ids 116 and 117, which gives "RD-5XXX-X-18-W".
            length = std::snprintf(text, sizeof text, "%s-X-18-%s", name, colour);
            break;
    }
    // The model goes to row 6 of moduleModel. The controller serial then goes to row 1 and the
    // sign serial to row 6 of moduleVersion.
    StoreText(dbo::moduleModel, kSignModelRow, text, length);
    StoreSerial(dbo::brenControllerSerialNum, kControllerSerialRow);
    StoreSerial(dbo::brenSignSerialNum, kSignModelRow);
}

void display_module_id_restored() {}
