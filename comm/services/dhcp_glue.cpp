/*
 * Starts a DHCP client on an IP instance once its link is enabled. Each time the client reaches
 * the bound state, it writes the leased address, mask and gateway into the monitor environment as
 * dotted text. It then passes those values, with ETHERADD, to the network-variable parser. The
 * single client record lives here, and DhcpClient hands it out only while its implementation
 * pointer is non-null.
 */
#include "comm/services/dhcp_glue.h"

#include <cstdio>

#include "comm/ethernet/network_variables.h"
#include "platform/monitor/mon.h"
#include "runtime/debug_print.h"

namespace {

NX_DHCP g_dhcp;

void Dotted(uint32_t value, char* text, size_t room) {
    std::snprintf(text, room, "%d.%d.%d.%d", int(value >> 24), int((value >> 16) & 0xFF),
                  int((value >> 8) & 0xFF), int(value & 0xFF));
}

void PrintAddress(const char* label, uint32_t value) {
    DebugPrint("%s %x:%d.%d.%d.%d\n", label, unsigned(value), int(value >> 24),
               int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

}  // namespace

NX_DHCP* DhcpClientRecord() {
    return &g_dhcp;
}

NX_DHCP* DhcpClient() {
    return g_dhcp.nx_dhcp_impl != nullptr ? &g_dhcp : nullptr;
}

int StartDhcp(NX_IP* ip, NX_DHCP* dhcp) {
    ULONG actual = 0;
    unsigned checks = 0;
    // Polls at most kDhcpLinkChecks times of kDhcpLinkWait ticks each: 14 checks of 100 ticks give
    // the link 1400 ticks before returning 0 without creating a client.
    while (nx_ip_status_check(ip, NX_IP_LINK_ENABLED, &actual, kDhcpLinkWait) != NX_SUCCESS) {
        if (++checks == kDhcpLinkChecks) {
            return 0;
        }
    }
    UINT status = nx_dhcp_create(dhcp, ip, "DHCP Client");
    if (status != NX_SUCCESS) {
        DebugPrint("nx_dhcp_create failed:0x%02X\n", status);
        return 0;
    }
    // Registered before the client starts, so transitions from the start onward reach the
    // callback.
    nx_dhcp_state_change_notify(dhcp, &dhcp_state_changed);
    status = nx_dhcp_start(dhcp);
    if (status != NX_SUCCESS) {
        nx_dhcp_delete(dhcp);
        DebugPrint("nx_dhcp_start failed:0x%02X\n", status);
        return 0;
    }
    status = nx_ip_status_check(ip, NX_IP_ADDRESS_RESOLVED, &actual, kDhcpAddressWait);
    if (status == NX_SUCCESS) {
        DebugPrint("dhcp initialized ok\n");
        return 1;
    }
    // On timeout the client is stopped and deleted, so a 0 return leaves no client running.
    nx_dhcp_stop(dhcp);
    nx_dhcp_delete(dhcp);
    DebugPrint("nx_ip_status_check failed:0x%02X\n", status);
    return 0;
}

void dhcp_state_changed(NX_DHCP* dhcp, UCHAR newState) {
    DebugPrint("dhcp_state_changed, new state:%d\n", int(newState));
    // Only the bound state carries a lease to publish; every other transition is just logged.
    if (newState != NX_DHCP_STATE_BOUND || dhcp == nullptr) {
        return;
    }
    ULONG address = 0;
    ULONG mask = 0;
    nx_ip_address_get(dhcp->nx_dhcp_ip_ptr, &address, &mask);
    const ULONG gateway = dhcp->nx_dhcp_ip_ptr->nx_ip_gateway_address;
    PrintAddress("IP Address", uint32_t(address));
    PrintAddress("Subnet", uint32_t(mask));
    PrintAddress("Gateway", uint32_t(gateway));
    char text[16];
    Dotted(uint32_t(address), text, sizeof text);
    mon_setenv("IPADD", text);
    Dotted(uint32_t(mask), text, sizeof text);
    mon_setenv("NETMASK", text);
    Dotted(uint32_t(gateway), text, sizeof text);
    mon_setenv("GIPADD", text);
    // The parser reads the values back from the environment, so it sees what the monitor stored,
    // together with ETHERADD, which is not set here.
    NetworkVariables variables;
    ParseNetworkVariables(mon_getenv("ETHERADD"), mon_getenv("IPADD"), mon_getenv("NETMASK"),
                          mon_getenv("GIPADD"), &variables);
}
