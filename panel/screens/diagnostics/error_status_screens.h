#pragma once
// The eleven status screens of the "*** SYSTEM ERRORS ***" list, one single instance each, each
// offered while its bit of shortErrorStatus is set. Each explains its error class from the
// status objects of the sign: the listing screens walk their table's status map (a row is
// listed when its bit is set and it lies below the row count; bits past the map's end count as
// clear), the others show one text.

#include <cstdint>

#include "panel/framework/simple_error_menu_base.h"

// A status map text as read: bit (row mod 8) of octet (row / 8) for each row.
class StatusMapBits {
public:
    static constexpr uint32_t kCapacity = 40;

    // Nothing set.
    StatusMapBits() = default;
    StatusMapBits(const uint8_t* bytes, uint32_t length);

    // A row's bit set in either map.
    StatusMapBits Either(const StatusMapBits& other) const;
    // False for a row past the map's end.
    bool Bit(uint32_t row) const;
    uint32_t Length() const { return length_; }

private:
    uint8_t bytes_[kCapacity] = {};
    uint32_t length_ = 0;
};

class CLCD_OtherErrorStatus : public CLCD_SimpleErrorMenuBase {
public:
    static constexpr uint32_t kClassType = 127;
    static constexpr int kMenuId = 144;
    static constexpr uint32_t kErrorBits = 0x0001;
    CLCD_OtherErrorStatus();
    bool IsAvailable(PanelHost* manager) override;
    uint8_t DrawStatus(PanelHost* manager, CLCD* device, int page, int selected) override;
};

class CLCD_CommErrorStatus : public CLCD_SimpleErrorMenuBase {
public:
    static constexpr uint32_t kClassType = 128;
    static constexpr int kMenuId = 145;
    static constexpr uint32_t kErrorBits = 0x0002;
    CLCD_CommErrorStatus();
    bool IsAvailable(PanelHost* manager) override;
    uint8_t DrawStatus(PanelHost* manager, CLCD* device, int page, int selected) override;
};

class CLCD_PowerErrorStatus : public CLCD_SimpleErrorMenuBase {
public:
    static constexpr uint32_t kClassType = 129;
    static constexpr int kMenuId = 146;
    static constexpr uint32_t kErrorBits = 0x0004;
    CLCD_PowerErrorStatus();
    bool IsAvailable(PanelHost* manager) override;
    uint8_t DrawStatus(PanelHost* manager, CLCD* device, int page, int selected) override;
    bool HasDetailViews() const override { return true; }
};

class CLCD_AttachedDeviceErrorStatus : public CLCD_SimpleErrorMenuBase {
public:
    static constexpr uint32_t kClassType = 130;
    static constexpr int kMenuId = 147;
    static constexpr uint32_t kErrorBits = 0x0008;
    // Listed first, alone of its kind.
    static constexpr uint16_t kFirstDeviceId = 610;
    CLCD_AttachedDeviceErrorStatus();
    bool IsAvailable(PanelHost* manager) override;
    uint8_t DrawStatus(PanelHost* manager, CLCD* device, int page, int selected) override;
};

class CLCD_PhotocellErrorStatus : public CLCD_SimpleErrorMenuBase {
public:
    static constexpr uint32_t kClassType = 131;
    static constexpr int kMenuId = 148;
    static constexpr uint32_t kErrorBits = 0x0040;
    CLCD_PhotocellErrorStatus();
    bool IsAvailable(PanelHost* manager) override;
    uint8_t DrawStatus(PanelHost* manager, CLCD* device, int page, int selected) override;
    bool HasDetailViews() const override { return true; }
};

class CLCD_MessageErrorStatus : public CLCD_SimpleErrorMenuBase {
public:
    static constexpr uint32_t kClassType = 132;
    static constexpr int kMenuId = 149;
    static constexpr uint32_t kErrorBits = 0x0080;
    CLCD_MessageErrorStatus();
    bool IsAvailable(PanelHost* manager) override;
    uint8_t DrawStatus(PanelHost* manager, CLCD* device, int page, int selected) override;
};

class CLCD_ControllerErrorStatus : public CLCD_SimpleErrorMenuBase {
public:
    static constexpr uint32_t kClassType = 133;
    static constexpr int kMenuId = 150;
    static constexpr uint32_t kErrorBits = 0x0100;
    CLCD_ControllerErrorStatus();
    bool IsAvailable(PanelHost* manager) override;
    uint8_t DrawStatus(PanelHost* manager, CLCD* device, int page, int selected) override;
};

class CLCD_TemperatureErrorStatus : public CLCD_SimpleErrorMenuBase {
public:
    static constexpr uint32_t kClassType = 134;
    static constexpr int kMenuId = 151;
    static constexpr uint32_t kErrorBits = 0x0800 | 0x0200;
    CLCD_TemperatureErrorStatus();
    bool IsAvailable(PanelHost* manager) override;
    uint8_t DrawStatus(PanelHost* manager, CLCD* device, int page, int selected) override;
    bool HasDetailViews() const override { return true; }
};

class CLCD_ClimateErrorStatus : public CLCD_SimpleErrorMenuBase {
public:
    static constexpr uint32_t kClassType = 135;
    static constexpr int kMenuId = 152;
    static constexpr uint32_t kErrorBits = 0x0400;
    CLCD_ClimateErrorStatus();
    bool IsAvailable(PanelHost* manager) override;
    uint8_t DrawStatus(PanelHost* manager, CLCD* device, int page, int selected) override;
    bool HasDetailViews() const override { return true; }
};

class CLCD_DoorOpenStatus : public CLCD_SimpleErrorMenuBase {
public:
    static constexpr uint32_t kClassType = 136;
    static constexpr int kMenuId = 153;
    static constexpr uint32_t kErrorBits = 0x2000;
    CLCD_DoorOpenStatus();
    bool IsAvailable(PanelHost* manager) override;
    uint8_t DrawStatus(PanelHost* manager, CLCD* device, int page, int selected) override;
};

// This system keeps no humidity sensor table: the screen shows its empty-list text.
class CLCD_HumidityWarningStatus : public CLCD_SimpleErrorMenuBase {
public:
    static constexpr uint32_t kClassType = 137;
    static constexpr int kMenuId = 154;
    static constexpr uint32_t kErrorBits = 0x4000;
    CLCD_HumidityWarningStatus();
    bool IsAvailable(PanelHost* manager) override;
    uint8_t DrawStatus(PanelHost* manager, CLCD* device, int page, int selected) override;
    // Draws the list of the humidity table given (row count, status map, descriptions).
    uint8_t DrawTable(PanelHost* manager, CLCD* device, uint32_t rows, const StatusMapBits& map,
                      const char* (*description)(uint32_t row), int selected = 0);
    bool HasDetailViews() const override { return true; }
};
