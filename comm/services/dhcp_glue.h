#pragma once
// DHCP on the Ethernet instance: the client started once the link is up, and every binding
// copied into the boot monitor's IPADD, NETMASK and GIPADD and taken over by the communication
// task's parser of network variables.

#include <cstdint>

#include "platform/net/nx_dhcp.h"

inline constexpr unsigned kDhcpLinkChecks = 14;
inline constexpr ULONG kDhcpLinkWait = 100;        // ticks per link check
inline constexpr ULONG kDhcpAddressWait = 100000;  // ticks: 1000 seconds

// 1 once the instance has an address from the server, 0 otherwise (the client is then gone).
int StartDhcp(NX_IP* ip, NX_DHCP* dhcp);
// The client's state-change callback (on the client's thread).
void dhcp_state_changed(NX_DHCP* dhcp, UCHAR newState);

// The controller's DHCP client record, and it once StartDhcp has created it (else null).
NX_DHCP* DhcpClientRecord();
NX_DHCP* DhcpClient();
