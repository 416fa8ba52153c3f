/*
 * Drives the front panel's LCD byte by byte: every byte goes through Raw, which copies it to the
 * serial port and to the mirror when either is set. Command writes go through TryWriteCommand, and
 * text and bitmap writes through Claim. Each sets the busy byte before the first byte and clears
 * it with Release after the last, so one writer's bytes never interleave with another's. Escaped
 * applies the escape rule to every byte after a transmission's first. The print helpers format
 * into a stack buffer, move the cursor, then send the text, while busy sections use a mutex and a
 * counting semaphore to send '<' and ';'.
 */
#include "panel/link/lcd.h"

#include <cstdio>
#include <cstring>

#include "panel/link/panel_char_map.h"
#include "panel/link/panel_device_owner.h"
#include "panel/link/panel_mirror.h"
#include "runtime/debug_print.h"

namespace {

constexpr uint8_t kCommand = 0xFE;
constexpr uint8_t kLcdEscape = 0xFF;

// Status icon pictures, one byte per pixel row from the top.
constexpr uint8_t kPadlock[8] = {0x7E, 0xC3, 0xC3, 0x3C, 0x7E, 0x66, 0x7E, 0x00};
constexpr uint8_t kLetterC[8] = {0x00, 0x1C, 0x3C, 0x30, 0x30, 0x3C, 0x1C, 0x00};
constexpr uint8_t kLetterR[8] = {0x00, 0x78, 0x44, 0x78, 0x48, 0x44, 0x44, 0x00};
constexpr uint8_t kPort[8] = {0x00, 0x40, 0x4E, 0x44, 0x44, 0x74, 0x04, 0x00};
constexpr uint8_t kHourglass[3][8] = {{0x7E, 0x7E, 0x3C, 0x18, 0x24, 0x42, 0x7E, 0x00},
                                      {0x7E, 0x42, 0x3C, 0x18, 0x24, 0x7E, 0x7E, 0x00},
                                      {0x7E, 0x42, 0x24, 0x18, 0x3C, 0x7E, 0x7E, 0x00}};
constexpr uint8_t kLevel[6][8] = {{0x0C, 0x1F, 0x3C, 0x5F, 0x8C, 0x80, 0x80, 0x00},
                                  {0x00, 0x18, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x00},
                                  {0x00, 0x18, 0x66, 0x7E, 0x7E, 0x7E, 0x7E, 0x00},
                                  {0x00, 0x18, 0x66, 0x42, 0x7E, 0x7E, 0x7E, 0x00},
                                  {0x00, 0x18, 0x66, 0x42, 0x42, 0x7E, 0x7E, 0x00},
                                  {0x00, 0x18, 0x66, 0x42, 0x42, 0x42, 0x7E, 0x00}};
constexpr uint8_t kLink[8] = {0x04, 0x4E, 0x55, 0x44, 0x44, 0x40, 0x78, 0x00};
constexpr uint8_t kActivity[8] = {0x00, 0x04, 0x22, 0x4F, 0xF2, 0x44, 0x20, 0x00};

// Left x of each icon slot in pixels; Icon draws each one as an 8 x 8 bitmap starting at pixel row
// 0.
constexpr int kIcon1X = 8, kIcon2X = 0, kIcon3X = 232, kIcon4X = 224, kIcon5X = 216, kIcon6X = 16;

// Text rows run 1..kRows; callers given an invalid row skip the cursor move and print wherever the
// cursor already is.
bool RowValid(int row) {
    return row >= 1 && row <= CLCD::kRows;
}

}  // namespace

CLCD::CLCD() = default;

// The kernel objects are created before any byte is sent. busySections_ starts at kBusyCount, so a
// full count means no section is open, and the ';' sent here is the same one EndBusy sends when
// the last section closes.
uint32_t CLCD::Open(CSerialDriver* port, PanelDeviceOwner* owner) {
    port_ = port;
    owner_ = owner;
    if (os_mutex_create(&mutex_, "lcd", TX_NO_INHERIT) != OS_SUCCESS ||
        os_semaphore_create(&busySections_, "lcd", kBusyCount) != OS_SUCCESS) {
        return kOpenKernelObjects;
    }
    // Without a port there is nobody to tell.
    if (port_ != nullptr) {
        Command(';');
    }
    // kOpenReady needs both a port and an owner; without an owner, dropped writes are only
    // printed.
    return port_ != nullptr && owner_ != nullptr ? kOpenReady : kOpenMissing;
}

void CLCD::AttachMirror(PanelMirror* mirror) {
    mirror_ = mirror;
}

bool CLCD::EscapeRule() const {
    const auto old = [](uint8_t revision) { return revision >= 1 && revision <= 6; };
    return !old(firstRevision_) && !old(secondRevision_);
}

void CLCD::Raw(uint8_t byte) {
    if (port_ != nullptr) {
        port_->PutChar(byte);
    }
    if (mirror_ != nullptr) {
        mirror_->PutChar(byte);
    }
}

void CLCD::Escaped(uint8_t byte) {
    // Example under the rule: 0xFE goes out as 0xFF 0xDE, and 0xFF as 0xFF 0xDF.
    if (EscapeRule() && (byte == kCommand || byte == kLcdEscape)) {
        Raw(kLcdEscape);
        Raw(uint8_t(byte ^ 0x20));
    } else {
        Raw(byte);
    }
}

// The check and set of busy_ make no kernel call; a writer that finds the byte set returns at once
// and leaves retrying to WriteCommand.
bool CLCD::TryWriteCommand(const uint8_t* buffer, uint32_t length, bool resync) {
    if (busy_ != 0) {
        return false;
    }
    busy_ = 1;
    // The mirror is told before the clear's first byte, so its followers start with the clear
    // itself.
    if (resync && mirror_ != nullptr) {
        mirror_->Resync();
    }
    // The first byte is sent raw so the panel can always recognise a command start; WriteCommand
    // has already ensured there is at least one byte.
    Raw(buffer[0]);
    for (uint32_t i = 1; i < length; ++i) {
        Escaped(buffer[i]);
    }
    Release();
    return true;
}

uint32_t CLCD::WriteCommand(const uint8_t* buffer, uint32_t length) {
    return WriteCommand(buffer, length, false);
}

uint32_t CLCD::WriteCommand(const uint8_t* buffer, uint32_t length, bool resync) {
    if (buffer == nullptr || length == 0) {
        return 0;
    }
    // The attempts follow one another with no wait. After kWriteAttempts failed tries the command
    // is dropped and the owner is told, which the header says leads to a full redraw.
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (TryWriteCommand(buffer, length, resync)) {
            return 1;
        }
    }
    DebugPrintLevel1("CLCD::WriteCommand: Warning Write Failed\n");
    if (owner_ != nullptr) {
        owner_->OnPanelWriteDropped();
    }
    return 0;
}

// Used by writes that mix Raw and Escaped bytes themselves (text, bitmaps). A true return leaves
// busy_ set, and the caller must Release after its last byte.
bool CLCD::Claim(const char* failure) {
    for (int check = 0; check < kWriteAttempts; ++check) {
        if (busy_ == 0) {
            busy_ = 1;
            return true;
        }
    }
    // The failure text is passed as an argument, not as the format, so a '%' in it is printed as
    // it stands.
    DebugPrintLevel1("%s", failure);
    if (owner_ != nullptr) {
        owner_->OnPanelWriteDropped();
    }
    return false;
}

uint32_t CLCD::Command(uint8_t letter) {
    const uint8_t buffer[2] = {kCommand, letter};
    return WriteCommand(buffer, 2);
}

uint32_t CLCD::Command(uint8_t letter, uint8_t argument) {
    const uint8_t buffer[3] = {kCommand, letter, argument};
    return WriteCommand(buffer, 3);
}

// Only records the position unless send is true; column and row are each cut to a byte.
void CLCD::SetPosition(int column, int row, bool send) {
    column_ = uint8_t(column);
    row_ = uint8_t(row);
    if (send) {
        SetCursor();
    }
}

// Goes through WriteCommand, so it claims the busy byte itself. Use SendPosition instead while the
// byte is already held.
void CLCD::SetCursor() {
    const uint8_t buffer[4] = {kCommand, 'G', column_, row_};
    WriteCommand(buffer, 4);
}

// The position inside a text that holds the busy byte.
void CLCD::SendPosition() {
    // These are the same bytes as SetCursor but sent directly, because Claim has already set busy_
    // and WriteCommand would find the panel busy and drop them.
    Raw(kCommand);
    Escaped('G');
    Escaped(column_);
    Escaped(row_);
}

void CLCD::WriteTextByte(uint8_t byte) {
    // Printable ASCII can never be 0xFE or 0xFF, so it goes raw. column_ is not advanced for it.
    if (byte >= 32 && byte <= 126) {
        Raw(byte);
    } else if (byte == '\n') {
        // The row wraps from kRows back to 1, so '\n' on row 8 moves to row 1; the column is left
        // unchanged.
        row_ = row_ >= kRows ? 1 : uint8_t(row_ + 1);
        SendPosition();
    } else if (byte == '\r') {
        column_ = 1;
        SendPosition();
    } else if (byte == '\b') {
        // Blanks overwrite the characters from the cursor on, then SendPosition returns the cursor
        // to the unchanged column_. At column 5 only one blank is sent.
        Raw(' ');
        if (column_ != 5) {
            Raw(' ');
        }
        SendPosition();
    } else if (byte >= 128 && byte <= 253) {
        // Bytes 128..253 are mapped to the panel's glyph codes, and the mapped byte goes raw
        // without escaping.
        Raw(PanelGlyphOf(byte));
    }
    // 254, 255 and the other control bytes are dropped.
}

void CLCD::SendString(const char* text) {
    if (text == nullptr || !Claim("CLCD::SendString: Warning Write Failed\n")) {
        return;
    }
    // The whole string is sent under one claim, so another writer's bytes cannot land between its
    // characters.
    for (const char* p = text; *p != '\0'; ++p) {
        WriteTextByte(uint8_t(*p));
    }
    Release();
}

void CLCD::PutChar(char character) {
    const char text[2] = {character, '\0'};
    SendString(text);
}

// vsnprintf writes at most 199 characters into the buffer, yet a result of 199 or more is refused.
// Accepted text is therefore at most 198 characters, and a format error also gives -1.
int CLCD::Format(char* buffer, const char* format, va_list args) {
    const int length = std::vsnprintf(buffer, kFormatSize, format, args);
    return length < 0 || length >= int(kFormatSize) - 1 ? -1 : length;
}

void CLCD::PrintLineText(int row, int justification, const char* text, int length) {
    if (RowValid(row) && justification >= kLeft && justification <= kRight) {
        int column = 1;
        // Centring example: 10 characters start at column (42 - 10) / 2 = 16. Right example: 10
        // characters start at 40 - 10 = 30, and text over 40 characters starts at 1.
        if (justification == kCentred) {
            // Over 42 characters the column would wrap round as a byte.
            column = length > 42 ? 1 : (42 - length) / 2;
        } else if (justification == kRight) {
            column = length > kColumns ? 1 : kColumns - length;
        }
        SetPosition(column, row, true);
    }
    SendString(text);
}

// A format error or text too long for the buffer prints nothing, not even the cursor move.
void CLCD::PrintLine(int row, int justification, const char* format, ...) {
    char text[kFormatSize];
    va_list args;
    va_start(args, format);
    const int length = Format(text, format, args);
    va_end(args);
    if (length >= 0) {
        PrintLineText(row, justification, text, length);
    }
}

// The cursor always goes to column 1 of the row, with no row check. The row then always gets
// exactly 40 characters: text over 40 is cut by the precision, and shorter text is padded.
void CLCD::PrintLinePadded(int row, int justification, const char* format, ...) {
    char text[kFormatSize];
    va_list args;
    va_start(args, format);
    const int length = Format(text, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    SetPosition(1, row, true);
    char line[kFormatSize];
    if (justification == kCentred) {
        // A text of over 40 characters is cut, not pushed beyond the row by the centring.
        const int width = length > kColumns ? kColumns : (length + kColumns) / 2;
        std::snprintf(line, sizeof line, "%*.40s", width, text);
    } else {
        std::snprintf(line, sizeof line, "%.40s", text);
    }
    size_t used = std::strlen(line);
    while (used < size_t(kColumns)) {
        line[used++] = ' ';
    }
    line[used] = '\0';
    SendString(line);
}

void CLCD::PrintAt(int row, int column, const char* format, ...) {
    char text[kFormatSize];
    va_list args;
    va_start(args, format);
    const int length = Format(text, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    // The column is not checked here; SetPosition cuts it to a byte.
    if (RowValid(row)) {
        SetPosition(column, row, true);
    }
    SendString(text);
}

void CLCD::PrintField(int row, int column, int justification, const char* format, ...) {
    char text[kFormatSize];
    va_list args;
    va_start(args, format);
    const int length = Format(text, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    if (RowValid(row)) {
        SetPosition(column, row, true);
    }
    // A column beyond 40 leaves no field; none is wider than a row.
    const int width = column > kColumns ? 0 : column < 0 ? kColumns : kColumns - column;
    char field[kFormatSize];
    int used = 0;
    const auto put = [&](const char* from, int count) {
        std::memcpy(field + used, from, size_t(count));
        used += count;
    };
    const auto blanks = [&](int count) {
        std::memset(field + used, ' ', size_t(count));
        used += count;
    };
    // Text longer than the field is cut to the width whatever the justification. Centring 4
    // characters in width 10 puts 10/2 - 4/2 = 3 blanks before and 10 - 3 - 4 = 3 after, and an
    // unknown justification sends an empty field.
    if (length > width) {
        put(text, width);
    } else if (justification == kLeft) {
        put(text, length);
        blanks(width - length);
    } else if (justification == kCentred) {
        const int lead = width / 2 - length / 2;
        blanks(lead);
        put(text, length);
        blanks(width - lead - length);
    } else if (justification == kRight) {
        blanks(width - length);
        put(text, length);
    }
    field[used] = '\0';
    SendString(field);
}

// Clearing row 1 flags the icons for redrawing, as a screen clear does.
void CLCD::ClearLine(int row) {
    if (row == 1) {
        iconsInvalid_ = 1;
    }
    SetPosition(1, row, true);
    char blanks[kColumns + 1];
    std::memset(blanks, ' ', kColumns);
    blanks[kColumns] = '\0';
    SendString(blanks);
}

void CLCD::ClearLineFrom(int row, int column) {
    if (row == 1) {
        iconsInvalid_ = 1;
    }
    SetPosition(column, row, true);
    char blanks[kColumns + 1];
    // Same field rule as PrintField: column 30 blanks 10 characters, a column beyond 40 blanks
    // none, and a negative column blanks 40.
    const int count = column < 0 ? kColumns : column > kColumns ? 0 : kColumns - column;
    std::memset(blanks, ' ', size_t(count));
    blanks[count] = '\0';
    SendString(blanks);
}

void CLCD::ClearScreen() {
    // A cleared screen is where the mirror's followers may start.
    const uint8_t clear[2] = {kCommand, 'X'};
    // In the code here, this is the only command sent with resync.
    WriteCommand(clear, 2, true);
    iconsInvalid_ = 1;
    // The calling thread pauses kClearSleepTicks after the clear, so nothing else it draws follows
    // the clear at once.
    os_thread_sleep(kClearSleepTicks);
}

// Corners are inclusive and each goes as one escaped byte, so x 8 with width 8 gives corners 8 and
// 15. An x or y past 255 is cut to a byte.
uint32_t CLCD::Bitmap(int x, int y, int width, int height, const uint8_t* data) {
    // A size the four corner bytes cannot describe would leave the panel waiting for data.
    if (width < 1 || width > 256 || height < 1 || height > 256 || data == nullptr) {
        return kBitmapNotDone;
    }
    if (!Claim("CLCD::Bitmap: Warning Write Failed\n")) {
        return kBitmapNotDone;
    }
    Raw(kCommand);
    Raw('d');
    Escaped(uint8_t(x));
    Escaped(uint8_t(y));
    Escaped(uint8_t(x + width - 1));
    Escaped(uint8_t(y + height - 1));
    // Rows round up to whole bytes, so a bitmap 13 pixels wide and 2 rows high sends 2 * 2 = 4
    // data bytes.
    const size_t count = size_t((width + 7) / 8) * size_t(height);
    uint32_t result = kBitmapDone;
    for (size_t i = 0; i < count; ++i) {
        // While the owner's reset countdown is non-zero the data stops mid-bitmap and
        // kBitmapNotDone is returned. Bytes already sent stay sent.
        if (owner_ != nullptr && owner_->PanelResetCountdown() != 0) {
            result = kBitmapNotDone;
            break;
        }
        Escaped(data[i]);
    }
    Release();
    return result;
}

uint32_t CLCD::Rectangle(uint8_t letter, uint8_t colour, uint8_t x1, uint8_t y1, uint8_t x2,
                         uint8_t y2) {
    // Every byte after the first is escaped by TryWriteCommand, so a coordinate of 0xFE or 0xFF
    // goes as an escape pair where the rule holds.
    const uint8_t buffer[7] = {kCommand, letter, colour, x1, y1, x2, y2};
    return WriteCommand(buffer, 7);
}

uint32_t CLCD::FillRectangle(uint8_t colour, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    return Rectangle('x', colour, x1, y1, x2, y2);
}

uint32_t CLCD::DrawRectangle(uint8_t colour, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    return Rectangle('r', colour, x1, y1, x2, y2);
}

uint32_t CLCD::PutPixel(uint8_t x, uint8_t y) {
    const uint8_t buffer[4] = {kCommand, 'p', x, y};
    return WriteCommand(buffer, 4);
}

uint32_t CLCD::SetDrawColour(uint8_t colour) {
    return Command('c', colour);
}
uint32_t CLCD::AdjustDisplay(uint8_t n) {
    return Command('P', n);
}
uint32_t CLCD::BacklightOn(uint8_t level) {
    return Command('B', level);
}
uint32_t CLCD::BacklightOff() {
    return Command('F');
}
uint32_t CLCD::LocalModeOn() {
    return Command('V');
}
uint32_t CLCD::LocalModeOff() {
    return Command('W');
}
uint32_t CLCD::ShowActivity() {
    return Command('Y');
}
uint32_t CLCD::Poll() {
    return Command('@');
}
uint32_t CLCD::StartProbe() {
    return Command('6');
}
uint32_t CLCD::RevisionProbe() {
    return Command('7');
}
uint32_t CLCD::PeriodicProbe() {
    return Command('9');
}

// A busy section's start or end is a state the panel keeps: dropped because another writer was
// mid-write, the panel would miss it (and show busy for ever after a lost end). Tried again a
// tick later while another writer holds the panel, for at most kBusyCommandTicks.
void CLCD::BusyCommand(uint8_t letter) {
    // The tick only advances after a dropped command, and each drop has already told the owner. A
    // command sent on the first try returns without sleeping.
    for (int tick = 0; Command(letter) == 0 && tick < kBusyCommandTicks; ++tick) {
        if (os_thread_sleep(1) != OS_SUCCESS) {
            return;  // not a thread: no waiting
        }
    }
}

// Another thread's start or end may be waiting for the panel with the lock held: waited for
// (from a thread; elsewhere only a free lock is taken).
OsStatus CLCD::LockBusy() {
    // The timed wait covers a holder that may spend up to kBusyCommandTicks retrying, plus 10
    // ticks of margin.
    const OsStatus status = os_mutex_get(&mutex_, TX_NO_WAIT);
    return status == OS_SUCCESS ? status : os_mutex_get(&mutex_, kBusyCommandTicks + 10);
}

OsStatus CLCD::BeginBusy() {
    OsStatus status = LockBusy();
    if (status != OS_SUCCESS) {
        return status;
    }
    // Each begin takes one count without waiting. Once all kBusyCount counts are taken, a begin
    // fails and sends nothing.
    status = os_semaphore_get(&busySections_, TX_NO_WAIT);
    if (status == OS_SUCCESS) {
        BusyCommand('<');
    }
    os_mutex_put(&mutex_);
    return status;
}

OsStatus CLCD::EndBusy() {
    OsStatus status = LockBusy();
    if (status != OS_SUCCESS) {
        return status;
    }
    ULONG count = 0;
    status = os_semaphore_info(&busySections_, nullptr, &count);
    // Only an open section ends: the count never climbs above its start.
    if (status == OS_SUCCESS && count < kBusyCount) {
        status = os_semaphore_put(&busySections_);
        // Only the put that restores the full count sends ';'. With three sections open, the first
        // two ends send nothing and the third sends ';'.
        if (status == OS_SUCCESS && count + 1 == kBusyCount) {
            BusyCommand(';');
        }
    }
    os_mutex_put(&mutex_);
    return status;
}

// Every icon picture is 8 bytes, one per pixel row, drawn 8 x 8 at pixel row 0.
uint32_t CLCD::Icon(int x, const uint8_t* picture) {
    return Bitmap(x, 0, 8, 8, picture);
}

uint32_t CLCD::DrawPadlockIcon() {
    return Icon(kIcon1X, kPadlock);
}
uint32_t CLCD::DrawLetterCIcon() {
    return Icon(kIcon1X, kLetterC);
}
uint32_t CLCD::DrawLetterRIcon() {
    return Icon(kIcon1X, kLetterR);
}
uint32_t CLCD::EraseIcon1() {
    // Erase rectangles give inclusive corners x1, y1, x2, y2 and fill with colour 0.
    return FillRectangle(0, 8, 0, 16, 8);
}
uint32_t CLCD::DrawPortIcon() {
    return Icon(kIcon2X, kPort);
}
uint32_t CLCD::EraseIcon2() {
    return FillRectangle(0, 0, 0, 7, 7);
}
uint32_t CLCD::DrawHourglassIcon(int frame) {
    // Frame and state numbers are 1-based; any other number draws nothing and returns
    // kBitmapNotDone.
    return frame >= 1 && frame <= 3 ? Icon(kIcon3X, kHourglass[frame - 1]) : kBitmapNotDone;
}
uint32_t CLCD::EraseIcon3() {
    return FillRectangle(0, 232, 0, 240, 8);
}
uint32_t CLCD::DrawLevelIcon(int state) {
    return state >= 1 && state <= 6 ? Icon(kIcon4X, kLevel[state - 1]) : kBitmapNotDone;
}
uint32_t CLCD::EraseIcon4() {
    return FillRectangle(0, 224, 0, 232, 8);
}
uint32_t CLCD::DrawLinkIcon() {
    return Icon(kIcon5X, kLink);
}
uint32_t CLCD::EraseIcon5() {
    return FillRectangle(0, 216, 0, 223, 8);
}
uint32_t CLCD::DrawActivityIcon() {
    return Icon(kIcon6X, kActivity);
}
uint32_t CLCD::EraseIcon6() {
    return FillRectangle(0, 16, 0, 24, 8);
}
