#pragma once
// The server channels and trap clients of the Ethernet side, made by the network start-up once
// the IP instance exists: the TCP and UDP listener slots and the clients that carry traps to the
// central system. The start-up then opens the server ports through the port table: the SNMP port
// and 14001 (TCP), the SNMP port and the auxiliary port 3002 (UDP), the TCP trap port 162.

#include <cstdint>

#include "comm/ethernet/ethernet_link.h"
#include "comm/ethernet/tcp_client.h"
#include "comm/ethernet/tcp_server_channel.h"
#include "comm/ethernet/udp_client.h"
#include "comm/ethernet/udp_server_channel.h"
#include "platform/net/nx_api.h"

struct EthernetTransportSettings {
    uint32_t remoteAddress = 0;  // brenRemoteIPAddress: the central system
    uint16_t remotePort = 0;     // brenRemoteIPPort: its trap port
};

inline constexpr UINT kSnmpTcpAlternatePort = 14001;

// From the communication task's thread, once per boot.
void StartEthernetTransports(NX_IP* ip, NX_PACKET_POOL* pool,
                             const EthernetTransportSettings& settings);
// The trap clients (null before the start-up).
UdpClient* EthernetUdpClient();
TcpClient* EthernetTcpClient();
// The server channels of the port table: the SNMP port and 14001 (TCP), the SNMP port and 3002
// (UDP), port 162 (they listen once the start-up has run).
CTCP_Server* EthernetTcpServer();
CUDP_Server* EthernetUdpServer();
CTCP_Server* EthernetTrapServer();
// Forgets everything (end of a boot; the kernel has gone).
void EthernetTransportsEndOfBoot();
