#pragma once
// The number screens that describe the sign to the controller: its width and height in pixels,
// its PMPP address, the modules of each text line, and the display task's tuning (bits per
// colour, frames per second, pixels per CAN line). Geometry changes go to the display task,
// which rebuilds its sign model. A module-type record of width or height 0 sets no line-length
// limit and no rounding: the value is stored as entered.

#include <cstdint>

#include "panel/framework/simple_number_entry.h"

// A number of the sign's description, valid from minimum to maximum.
class CLCD_SignNumberEntry : public CLCD_SimpleNumberEntry {
public:
    CLCD_SignNumberEntry(int id, uint32_t low, uint32_t high)
        : CLCD_SimpleNumberEntry(id), minimum(low), maximum(high) {}

    int Validate(PanelHost* /*manager*/) override {
        return value >= minimum && value <= maximum ? 1 : 0;
    }

    uint32_t minimum;
    uint32_t maximum;
};

// Width (1..496) or height (1..255) of the sign in pixels.
class CLCD_SignDimension : public CLCD_SignNumberEntry {
public:
    CLCD_SignDimension(int id, bool width, uint32_t maximum);

    uint32_t Load(PanelHost* manager) override;
    void Save(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

private:
    bool width_;
};

class CLCD_SignWidth : public CLCD_SignDimension {
public:
    static constexpr uint32_t kClassType = 39;
    static constexpr uint32_t kMaximum = 496;
    explicit CLCD_SignWidth(int id) : CLCD_SignDimension(id, true, kMaximum) {}
};

class CLCD_SignHeight : public CLCD_SignDimension {
public:
    static constexpr uint32_t kClassType = 40;
    static constexpr uint32_t kMaximum = 255;
    explicit CLCD_SignHeight(int id) : CLCD_SignDimension(id, false, kMaximum) {}
};

class CLCD_SignAddress : public CLCD_SignNumberEntry {
public:
    static constexpr uint32_t kClassType = 42;
    static constexpr uint32_t kMaximum = 256;

    explicit CLCD_SignAddress(int id);

    uint32_t Load(PanelHost* manager) override;
    void Save(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;
};

// Modules of one text line (0 the default), at most the whole modules across the sign.
class CLCD_LineLength : public CLCD_SignNumberEntry {
public:
    static constexpr uint32_t kClassType = 70;
    // What the object's byte holds.
    static constexpr uint32_t kObjectLimit = 255;

    explicit CLCD_LineLength(int id);

    void ApplySettings(const MenuInstanceSettings& settings) override;
    bool IsAvailable(PanelHost* manager) override;
    void OnEnter(PanelHost* manager) override;
    uint32_t Load(PanelHost* manager) override;
    void Save(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;
    // Whole modules across the sign; kObjectLimit when the module width is 0.
    static uint32_t Limit();

    uint8_t line = 0;

private:
    char restriction_[16] = {};
};

class CLCD_BitsPerColor : public CLCD_SignNumberEntry {
public:
    static constexpr uint32_t kClassType = 52;

    explicit CLCD_BitsPerColor(int id);

    uint32_t Load(PanelHost* manager) override;
    void Save(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;
};

class CLCD_FramesPerSecond : public CLCD_SignNumberEntry {
public:
    static constexpr uint32_t kClassType = 53;

    explicit CLCD_FramesPerSecond(int id);

    uint32_t Load(PanelHost* manager) override;
    void Save(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;
};

// Stored as whole modules (brenCANMaxLineLength); 0 restores the default.
class CLCD_PixelsPerCANLine : public CLCD_SimpleNumberEntry {
public:
    static constexpr uint32_t kClassType = 54;
    static constexpr uint32_t kObjectLimit = 255;

    explicit CLCD_PixelsPerCANLine(int id);

    // The stored modules in pixels; 0 for the default.
    uint32_t Load(PanelHost* manager) override;
    void Save(PanelHost* manager) override;
    // Refuses what would not fit the object's byte (it would read back as another number, or
    // as the default).
    int Validate(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;
    // The value as stored: whole modules, or as entered when the module width is 0.
    static uint32_t Modules(uint32_t pixels);
};
