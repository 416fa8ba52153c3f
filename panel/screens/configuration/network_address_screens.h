#pragma once
// The address screens of the IP settings: the controller's own address, mask and gateway
// (locked while the addresses come by DHCP), the central system's address and the SNTP server's.
// The own addresses and the SNTP server show the values the network runs with; a new one is
// stored at once and takes effect at the next start (the list marks it with "*"). Every screen
// opens with the address its object holds, so Enter alone keeps a change made for the next
// start.

#include <cstdint>

#include "panel/framework/simple_ip_addr_base.h"
#include "panel/screens/configuration/config_sources.h"
#include "store/object_ids.h"

// One address screen: the object it writes, where its current value comes from and whether the
// Ethernet mode locks it.
class CLCD_NetworkAddress : public CLCD_SimpleIPAddrBase {
public:
    CLCD_NetworkAddress(int id, const DbObject& object, int running, bool lockedByDhcp)
        : CLCD_SimpleIPAddrBase(id), object_(object), running_(running), lockable_(lockedByDhcp) {}

    void OnEnter(PanelHost* manager) override;
    void Load(PanelHost* manager) override;
    void Store(PanelHost* manager) override;
    uint32_t Opening(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

    // No running value: the object itself is shown.
    static constexpr int kNoRunningValue = -1;

private:
    uint32_t Current() const;

    const DbObject& object_;
    int running_;
    bool lockable_;
};

class CLCD_CtrlIPAddr : public CLCD_NetworkAddress {
public:
    static constexpr uint32_t kClassType = 81;
    CLCD_CtrlIPAddr();
};

class CLCD_CtrlSubnet : public CLCD_NetworkAddress {
public:
    static constexpr uint32_t kClassType = 83;
    CLCD_CtrlSubnet();
};

class CLCD_CtrlGateway : public CLCD_NetworkAddress {
public:
    static constexpr uint32_t kClassType = 84;
    CLCD_CtrlGateway();
};

class CLCD_CentralIPAddr : public CLCD_NetworkAddress {
public:
    static constexpr uint32_t kClassType = 87;
    CLCD_CentralIPAddr();
};

class CLCD_NTPIPAddr : public CLCD_NetworkAddress {
public:
    static constexpr uint32_t kClassType = 155;
    CLCD_NTPIPAddr();
};
