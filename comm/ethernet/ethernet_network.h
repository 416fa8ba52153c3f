#pragma once
// The Ethernet side's IP instance "NetX IP Instance 0" over the EMAC driver and its packet pool
// "NetX", made by the network start-up of the communication task from the boot monitor's IPADD,
// NETMASK, GIPADD and ETHERADD; and the figures the console shows of it.

#include <cstddef>
#include <cstdint>

#include "comm/ethernet/arp_figures.h"
#include "comm/ethernet/network_figures.h"
#include "comm/ethernet/network_variables.h"
#include "platform/net/nx_api.h"

// The speed and duplex codes of EthernetSetLinkMode for ifSpeed[0] (0x32000000 100 Mbit/s, else
// 10) and the Ethernet duplex code of brenCommConfigFlowControl (5 half, 6 full, else
// auto-negotiation of both).
struct EthernetLinkMode {
    int speed;
    int duplex;
    bool operator==(const EthernetLinkMode&) const = default;
};
EthernetLinkMode LinkModeOf(uint32_t ifSpeed, uint32_t duplexCode);

// Reads the monitor's variables (the station address goes to the EMAC driver) and gives the
// addresses the instance is made with: those of the variables when they make a network the
// wire can reach, else slirp's usual 10.0.2.15/24 with gateway 10.0.2.2. The address objects
// (ipAdEntAddr, its mask, the gateway) are set to what is chosen.
NetworkVariables ReadNetworkVariables();
// Creates the packet pool and the instance with ARP, UDP and TCP (ICMP when answerPing) and the
// gateway (none when 0); null when it could not be made (the failure is printed).
NX_IP* CreateIpInstance(uint32_t address, uint32_t mask, uint32_t gateway, bool answerPing);
// The Ethernet instance and its packet pool ("NetX") once started, else null.
NX_IP* EthernetIpInstance();
NX_PACKET_POOL* EthernetPacketPool();
// The controller's address, mask and gateway from the monitor's texts; slirp's usual
// 10.0.2.15/24 with gateway 10.0.2.2 when they do not make a network the wire can reach.
void ChooseNetworkAddresses(const char* ipadd, const char* netmask, const char* gipadd,
                            uint32_t* address, uint32_t* mask, uint32_t* gateway);
// The console's ARP figures of the Ethernet instance (false when it is not up).
bool EthernetArpStats(VmsArpStats* stats);
size_t EthernetArpEntries(VmsArpEntry* entries, size_t capacity);
// The Ethernet instance's TCP, UDP and ICMP counters (false when it is not up).
bool EthernetIpFigures(VmsIpFigures* figures);
// The network's packet pools ("NetX" and the Ethernet driver's), at most `capacity`; returns
// how many were filled.
size_t NetworkPoolFigures(VmsPoolFigures* pools, size_t capacity);
// Forgets the instance and the transports (end of a boot; the kernel has gone).
void NetworkEndOfBoot();
