#pragma once
// CLCD: the front panel's device, through which every part of the system draws on the panel's
// 240 x 64 LCD over the front-panel serial port. Three kinds of transmission: a command (0xFE, a
// letter, argument bytes), text (printable bytes, 128..253 through the panel character map) and
// a bitmap (0xFE 'd', the corners, the rows). While neither of the panel's two revisions is
// 1..6, an argument or bitmap byte 0xFE or 0xFF goes as 0xFF and the byte XOR 0x20; the first
// byte of a command never does. Every byte also goes to the mirror (the remote panel) when one
// is attached; a screen clear first tells the mirror that what follows stands on its own.
//
// The busy byte keeps two writers' bytes from interleaving: a writer that finds it set checks
// again at once, up to 10 times, then drops its write (the owner redraws fully next pass). The
// check and set make no kernel call, so under the single-runner kernel they are one step.
// Busy sections (BeginBusy/EndBusy) show the panel that the controller is busy with long work:
// '<' for every section begun, one ';' when the last open one ends.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "comm/drivers/serial_driver.h"
#include "platform/kernel/tx_api.h"
#include "runtime/os_wrappers.h"

class PanelDeviceOwner;
class PanelMirror;

class CLCD {
public:
    static constexpr int kColumns = 40;
    static constexpr int kRows = 8;
    static constexpr int kWriteAttempts = 10;
    static constexpr ULONG kBusyCount = 200;
    // How long a busy section's command waits for another writer to finish with the panel.
    static constexpr int kBusyCommandTicks = 100;
    static constexpr ULONG kClearSleepTicks = 7;
    static constexpr size_t kFormatSize = 200;

    // Justifications of the print family.
    static constexpr int kLeft = 2;
    static constexpr int kCentred = 3;
    static constexpr int kRight = 4;

    // Results of Open and Bitmap.
    static constexpr uint32_t kOpenReady = 0;
    static constexpr uint32_t kOpenMissing = 1;
    static constexpr uint32_t kOpenKernelObjects = 3;
    static constexpr uint32_t kBitmapDone = 0;
    static constexpr uint32_t kBitmapNotDone = 2;

    CLCD();
    CLCD(const CLCD&) = delete;
    CLCD& operator=(const CLCD&) = delete;

    // Stores both, creates the mutex and the busy semaphore "lcd", sends ';'.
    uint32_t Open(CSerialDriver* port, PanelDeviceOwner* owner);
    void AttachMirror(PanelMirror* mirror);

    // 1 sent, 0 dropped.
    uint32_t WriteCommand(const uint8_t* buffer, uint32_t length);

    void SetPosition(int column, int row, bool send);
    void SetCursor();
    uint8_t GetColumn() const { return column_; }
    uint8_t GetRow() const { return row_; }

    void SendString(const char* text);
    void PutChar(char character);
    // printf-style text on a row: kLeft from column 1, kCentred, kRight.
    void PrintLine(int row, int justification, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // As PrintLine, padded with blanks to 40 characters (kLeft or kCentred).
    void PrintLinePadded(int row, int justification, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void PrintAt(int row, int column, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // In the field from the column to column 39.
    void PrintField(int row, int column, int justification, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void ClearLine(int row);
    void ClearLineFrom(int row, int column);
    void ClearScreen();

    // 1-bit bitmap, rows of whole bytes, most significant bit leftmost.
    uint32_t Bitmap(int x, int y, int width, int height, const uint8_t* data);
    uint32_t FillRectangle(uint8_t colour, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
    uint32_t DrawRectangle(uint8_t colour, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
    uint32_t PutPixel(uint8_t x, uint8_t y);
    uint32_t SetDrawColour(uint8_t colour);
    uint32_t AdjustDisplay(uint8_t n);
    uint32_t BacklightOn(uint8_t level);
    uint32_t BacklightOff();
    uint32_t LocalModeOn();
    uint32_t LocalModeOff();
    uint32_t ShowActivity();
    uint32_t Poll();
    uint32_t StartProbe();
    uint32_t RevisionProbe();
    uint32_t PeriodicProbe();

    OsStatus BeginBusy();
    // An end without an open section changes nothing.
    OsStatus EndBusy();

    // The status icons.
    uint32_t DrawPadlockIcon();
    uint32_t DrawLetterCIcon();
    uint32_t DrawLetterRIcon();
    uint32_t EraseIcon1();
    uint32_t DrawPortIcon();
    uint32_t EraseIcon2();
    // Frames 1..3.
    uint32_t DrawHourglassIcon(int frame);
    uint32_t EraseIcon3();
    // States 1 (mains) to 6 (battery empty).
    uint32_t DrawLevelIcon(int state);
    uint32_t EraseIcon4();
    uint32_t DrawLinkIcon();
    uint32_t EraseIcon5();
    uint32_t DrawActivityIcon();
    uint32_t EraseIcon6();

    // The panel's revisions as its manager hears them (0..15; 0 until reported).
    void SetFirstRevision(uint8_t revision) { firstRevision_ = revision; }
    void SetSecondRevision(uint8_t revision) { secondRevision_ = revision; }
    uint8_t FirstRevision() const { return firstRevision_; }
    uint8_t SecondRevision() const { return secondRevision_; }
    // Set by a screen clear and by clearing text row 1; the manager resets it.
    uint8_t IconsInvalid() const { return iconsInvalid_; }
    void ClearIconsInvalid() { iconsInvalid_ = 0; }
    bool Busy() const { return busy_ != 0; }

private:
    bool EscapeRule() const;
    void Raw(uint8_t byte);
    void Escaped(uint8_t byte);
    // resync: the command clears the screen, where the mirror's followers may start.
    uint32_t WriteCommand(const uint8_t* buffer, uint32_t length, bool resync);
    bool TryWriteCommand(const uint8_t* buffer, uint32_t length, bool resync);
    // Up to 10 checks of the busy byte; sets it when free. On failure the line is printed and
    // the owner told.
    bool Claim(const char* failure);
    void BusyCommand(uint8_t letter);
    OsStatus LockBusy();
    void Release() { busy_ = 0; }
    void SendPosition();
    void WriteTextByte(uint8_t byte);
    uint32_t Command(uint8_t letter);
    uint32_t Command(uint8_t letter, uint8_t argument);
    uint32_t Rectangle(uint8_t letter, uint8_t colour, uint8_t x1, uint8_t y1, uint8_t x2,
                       uint8_t y2);
    uint32_t Icon(int x, const uint8_t* picture);
    // The formatted text, or -1 when it does not fit the buffer.
    static int Format(char* buffer, const char* format, va_list args)
        __attribute__((format(printf, 2, 0)));
    void PrintLineText(int row, int justification, const char* text, int length);

    uint8_t iconsInvalid_ = 0;
    uint8_t column_ = 1;
    uint8_t row_ = 1;
    uint8_t busy_ = 0;
    CSerialDriver* port_ = nullptr;
    PanelMirror* mirror_ = nullptr;
    PanelDeviceOwner* owner_ = nullptr;
    uint8_t firstRevision_ = 0;
    uint8_t secondRevision_ = 0;
    TX_MUTEX mutex_{};
    TX_SEMAPHORE busySections_{};
};
