/*
 * Edits the controller's IP address, mask and gateway, the central system's address and the SNTP
 * server's address. Each screen is a CLCD_NetworkAddress that holds the object it writes and,
 * optionally, a running-value source. Load shows the running value as the current address, Opening
 * starts the editor from the stored object, and Store writes the new address with notify. A screen
 * with a running source marks a changed address in the list with '*'.
 */
#include "panel/screens/configuration/network_address_screens.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"

namespace {

// One descriptor per address screen type. Its factory ignores both arguments, because each
// constructor fixes its own menu id.
template <class Screen>
const MenuClassDescriptor kNetworkAddressScreensClass{
    Screen::kClassType, 0, 0, [](int, uint32_t) -> CMenuItem* { return new Screen; }};

[[maybe_unused]] const bool kNetworkAddressScreensRegistered = [] {
    class_factory::Register(&kNetworkAddressScreensClass<CLCD_CtrlIPAddr>);
    class_factory::Register(&kNetworkAddressScreensClass<CLCD_CtrlSubnet>);
    class_factory::Register(&kNetworkAddressScreensClass<CLCD_CtrlGateway>);
    class_factory::Register(&kNetworkAddressScreensClass<CLCD_CentralIPAddr>);
    class_factory::Register(&kNetworkAddressScreensClass<CLCD_NTPIPAddr>);
    return true;
}();

// brenEthernetMode: addresses by DHCP.
constexpr uint32_t kAddressDhcp = 2;

}  // namespace

CLCD_CtrlIPAddr::CLCD_CtrlIPAddr()
    : CLCD_NetworkAddress(135, dbo::ipAdEntAddr, PanelConfigSources::kAddress, true) {}
CLCD_CtrlSubnet::CLCD_CtrlSubnet()
    : CLCD_NetworkAddress(137, dbo::ipAdEntNetMask, PanelConfigSources::kMask, true) {}
CLCD_CtrlGateway::CLCD_CtrlGateway()
    : CLCD_NetworkAddress(138, dbo::ipRouteDest, PanelConfigSources::kGateway, true) {}
// kNoRunningValue makes this screen read and show its stored object instead of a running value.
CLCD_CentralIPAddr::CLCD_CentralIPAddr()
    : CLCD_NetworkAddress(139, dbo::brenRemoteIPAddress, kNoRunningValue, false) {}
CLCD_NTPIPAddr::CLCD_NTPIPAddr()
    : CLCD_NetworkAddress(209, dbo::brenNTPIPAddress, PanelConfigSources::kTimeServer, false) {}

uint32_t CLCD_NetworkAddress::Current() const {
    // Without a running source, the stored object is both the current and the opening value.
    if (running_ == kNoRunningValue) {
        return CMenuItem::Store().Get(object_);
    }
    return ConfigSources().Running(PanelConfigSources::RunningValue(running_));
}

void CLCD_NetworkAddress::OnEnter(PanelHost* manager) {
    CLCD_SimpleIPAddrBase::OnEnter(manager);
    // Only screens built with lockedByDhcp are locked, and only while brenEthernetMode equals
    // kAddressDhcp. Re-evaluated on every entry.
    locked = lockable_ && CMenuItem::Store().Get(dbo::brenEthernetMode) == kAddressDhcp ? 1 : 0;
}

void CLCD_NetworkAddress::Load(PanelHost* /*manager*/) {
    // The current address shown comes from the running value, while Opening below starts the edit
    // from the stored object. After a change, these two differ until the next start.
    currentAddress = Current();
}

void CLCD_NetworkAddress::Store(PanelHost* /*manager*/) {
    CMenuItem::Store().Set(object_, newAddress, kDbNotify);
}

uint32_t CLCD_NetworkAddress::Opening(PanelHost* /*manager*/) {
    return CMenuItem::Store().Get(object_);
}

void CLCD_NetworkAddress::DrawInList(PanelHost* /*manager*/, CLCD* device, int row,
                                     int justification) {
    // Only running-value screens show the pending address with '*'. The central address, having no
    // running source, always shows its stored object.
    const bool marked = changed != 0 && running_ != kNoRunningValue;
    const uint32_t a = marked ? newAddress : Current();
    // Prints bytes from most to least significant: 0xC0A80001 prints as 192.168.0.1.
    device->PrintLine(row, justification, "%d.%d.%d.%d%c", int(a >> 24), int(a >> 16 & 0xFF),
                      int(a >> 8 & 0xFF), int(a & 0xFF), marked ? '*' : ' ');
}
