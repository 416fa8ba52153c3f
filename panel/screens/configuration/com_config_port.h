#pragma once
// The screens of the two control ports a central system uses, the serial port 0 and the Ethernet
// port 4: line speed, handshaking (port 0 only), protocol, trap delivery, the inter-character
// time-out and a status page of link counters. The menu tree builds each once per port and
// gives it its port number. The screens only write the port objects; the communication task
// applies them when asked to reconfigure (brenCommCommand 4), except the speeds: port 0's is
// applied on its notice, port 4's at the restart that every choice there asks for.

#include <cstdint>

#include "panel/framework/simple_menu_base.h"
#include "panel/framework/simple_number_entry.h"
#include "store/object_ids.h"

// The port number and the entry list of one port's choices.
class CLCD_ComConfigPortMenu : public CLCD_SimpleMenuBase {
public:
    explicit CLCD_ComConfigPortMenu(int id) : CLCD_SimpleMenuBase(id) {}

    void ApplySettings(const MenuInstanceSettings& settings) override;
    // Rebuilds the entry list from that port's table.
    void SetPort(uint8_t port);
    uint8_t Port() const { return port_; }

protected:
    // The port's entries, ended by an entry without text; null: none.
    virtual const SimpleMenuEntry* Table(uint8_t port) const = 0;
    uint8_t port_ = 0;
};

class CLCD_ComConfigPort_Baud : public CLCD_ComConfigPortMenu {
public:
    static constexpr uint32_t kClassType = 73;
    // ifSpeed of the Ethernet port.
    static constexpr uint32_t kSpeed10 = 0x05000000;
    static constexpr uint32_t kSpeed100 = 0x32000000;
    // Duplex codes of the Ethernet port (brenCommConfigFlowControl entry 4).
    static constexpr uint32_t kDuplexAuto = 4;
    static constexpr uint32_t kDuplexHalf = 5;
    static constexpr uint32_t kDuplexFull = 6;

    explicit CLCD_ComConfigPort_Baud(int id) : CLCD_ComConfigPortMenu(id) { SetPort(0); }

    void OnSelect(PanelHost* manager, const SimpleMenuEntry* entry) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

protected:
    const SimpleMenuEntry* Table(uint8_t port) const override;
};

// A choice written to one object of the port, then the reconfiguration request; the list row
// shows the chosen text, or "OTHER" (the French text given) for a value no entry has.
class CLCD_ComConfigPortSetting : public CLCD_ComConfigPortMenu {
public:
    CLCD_ComConfigPortSetting(int id, const DbObject& object, const char* otherFrench)
        : CLCD_ComConfigPortMenu(id), object_(object), otherFrench_(otherFrench) {}

    void OnSelect(PanelHost* manager, const SimpleMenuEntry* entry) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

private:
    const DbObject& object_;
    const char* otherFrench_;
};

class CLCD_ComConfigPort_Handshaking : public CLCD_ComConfigPortSetting {
public:
    static constexpr uint32_t kClassType = 75;

    explicit CLCD_ComConfigPort_Handshaking(int id);

protected:
    const SimpleMenuEntry* Table(uint8_t port) const override;
};

class CLCD_ComConfigPort_Protocol : public CLCD_ComConfigPortSetting {
public:
    static constexpr uint32_t kClassType = 74;

    explicit CLCD_ComConfigPort_Protocol(int id);

protected:
    const SimpleMenuEntry* Table(uint8_t port) const override;
};

class CLCD_ComConfigPort_Traps : public CLCD_ComConfigPortSetting {
public:
    static constexpr uint32_t kClassType = 76;

    explicit CLCD_ComConfigPort_Traps(int id);

protected:
    const SimpleMenuEntry* Table(uint8_t port) const override;
};

class CLCD_ComConfigPort_Timeout : public CLCD_SimpleNumberEntry {
public:
    static constexpr uint32_t kClassType = 77;
    // Milliseconds; 0 stands for the port's default.
    static constexpr uint32_t kMaximum = 32767;

    explicit CLCD_ComConfigPort_Timeout(int id);

    void ApplySettings(const MenuInstanceSettings& settings) override;
    uint32_t Load(PanelHost* manager) override;
    void Save(PanelHost* manager) override;
    int Validate(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

    uint8_t port = 0;
};

// Read-only rows of the counters of the interface the port's protocol selects: the link's four,
// then the IP packets its frames carried that were dropped.
class CLCD_ComConfigPort_Status : public CLCD_SimpleMenuBase {
public:
    static constexpr uint32_t kClassType = 78;
    static constexpr uint32_t kRows = 5;
    static constexpr uint8_t kRefreshPasses = 4;

    explicit CLCD_ComConfigPort_Status(int id);

    void ApplySettings(const MenuInstanceSettings& settings) override;
    void DrawEntryExtra(PanelHost* manager, CLCD* device, uint32_t index, int row,
                        int justification) override;
    // Counter kind 1..5 (received, sent, dropped, invalid, IP packets dropped) of the interface
    // or interfaces the port's protocol code selects, summed; 0 when it selects none.
    static uint32_t Counter(uint8_t port, uint32_t protocol, uint32_t kind);

    uint8_t port = 0;

private:
    SimpleMenuEntry entries_[kRows];
};
