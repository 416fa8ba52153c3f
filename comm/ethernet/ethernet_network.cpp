/*
 * Builds the single Ethernet IP instance and its packet pool in a file-scope record, chooses its
 * addresses from the boot monitor's variables, and reads ARP, IP and pool figures back for the
 * console. ReadNetworkVariables parses the variables, then ChooseNetworkAddresses checks them as
 * one set and may swap in the defaults, writing the chosen values back to the address objects.
 * CreateIpInstance then makes the pool inside the EMAC driver's buffer area and the instance over
 * it. The shared `up` flag gates every getter and figure function, and NetworkEndOfBoot clears it
 * so the next boot creates everything anew.
 */
#include "comm/ethernet/ethernet_network.h"

#include <cstring>
#include <initializer_list>

#include "comm/drivers/emac_driver.h"
#include "comm/ethernet/address_text.h"
#include "comm/ethernet/ethernet_transports.h"
#include "platform/monitor/mon.h"
#include "runtime/debug_print.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

constexpr uint32_t kPoolOffset = 0x20000;  // in the network area, after the Ethernet part
constexpr uint32_t kPoolBytes = 0x60000;
constexpr ULONG kPayload = 1568;
constexpr uint32_t kDefaultAddress = 0x0A00020F;  // 10.0.2.15/24, gateway 10.0.2.2
constexpr uint32_t kDefaultMask = 0xFFFFFF00;
constexpr uint32_t kDefaultGateway = 0x0A000202;
constexpr uint32_t kSpeed100 = 0x32000000;
constexpr uint32_t kDuplexHalf = 5;
constexpr uint32_t kDuplexFull = 6;

struct Network {
    NX_IP ip{};
    NX_PACKET_POOL pool{};
    bool up = false;
    alignas(16) uint8_t ipStack[8192];
    uint8_t arpCache[1024];
};

Network g_network;

}  // namespace

void ChooseNetworkAddresses(const char* ipadd, const char* netmask, const char* gipadd,
                            uint32_t* address, uint32_t* mask, uint32_t* gateway) {
    const bool parsed = ParseDottedQuad(ipadd, address) && ParseDottedQuad(netmask, mask) &&
                        ParseDottedQuad(gipadd, gateway);
    if (!parsed || *address == 0 || (*address >> 24) == 127 || *mask == 0 ||
        (*gateway & *mask) != (*address & *mask) || *gateway == *address) {
        *address = kDefaultAddress;
        *mask = kDefaultMask;
        *gateway = kDefaultGateway;
    }
}

EthernetLinkMode LinkModeOf(uint32_t ifSpeed, uint32_t duplexCode) {
    // Any ifSpeed other than kSpeed100 counts as 10 Mbit/s.
    const int speed = ifSpeed == kSpeed100 ? kEthernetSpeed100 : kEthernetSpeed10;
    switch (duplexCode) {
        case kDuplexHalf:
            return {speed, kEthernetDuplexHalf};
        case kDuplexFull:
            return {speed, kEthernetDuplexFull};
        // An unknown duplex code gives auto-negotiation of both speed and duplex, ignoring
        // ifSpeed.
        default:
            return {kEthernetSpeedAuto, kEthernetDuplexAuto};
    }
}

NetworkVariables ReadNetworkVariables() {
    NetworkVariables variables;
    const char* ipadd = mon_getenv("IPADD");
    const char* netmask = mon_getenv("NETMASK");
    const char* gipadd = mon_getenv("GIPADD");
    ParseNetworkVariables(mon_getenv("ETHERADD"), ipadd, netmask, gipadd, &variables);
    // The station address reaches the driver only when ETHERADD parsed; otherwise the driver keeps
    // its own.
    if (variables.macValid) {
        EthernetSetStationAddress(variables.mac);
    }
    uint32_t address = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
    ChooseNetworkAddresses(ipadd, netmask, gipadd, &address, &mask, &gateway);
    // This also differs when one text failed to parse, since that field of variables was then left
    // unset by the parser.
    if (address != variables.address || mask != variables.mask || gateway != variables.gateway) {
        // The wire cannot reach the monitor's network: the objects give what the stack uses.
        variables.address = address;
        variables.mask = mask;
        variables.gateway = gateway;
        g_DataBase.Set(dbo::ipAdEntAddr, address, 0);
        g_DataBase.Set(dbo::ipAdEntNetMask, mask, 0);
        g_DataBase.Set(dbo::ipRouteDest, gateway, 0);
    }
    // The driver always gets the address the instance will be created with, not the raw IPADD.
    EthernetSetOwnAddress(address);
    return variables;
}

NX_IP* CreateIpInstance(uint32_t address, uint32_t mask, uint32_t gateway, bool answerPing) {
    Network& n = g_network;
    uint8_t* area = EthernetBufferArea();
    // A repeat call returns the existing instance and ignores its arguments; without a buffer area
    // nothing is created.
    if (n.up || area == nullptr) {
        return n.up ? &n.ip : nullptr;
    }
    if (nx_packet_pool_create(&n.pool, "NetX", kPayload, area + kPoolOffset, kPoolBytes) !=
        NX_SUCCESS) {
        DebugPrint("nx_packet_pool_create: failure\n");
        return nullptr;
    }
    const UINT status = nx_ip_create(&n.ip, "NetX IP Instance 0", address, mask, &n.pool,
                                     &EmacNetDriver, n.ipStack, sizeof n.ipStack, 1);
    if (status != NX_SUCCESS) {
        DebugPrint("nx_ip_create: failure:0x%02X!!\n", status);
        // The pool is deleted so that `up` stays false and a later call can create both again.
        nx_packet_pool_delete(&n.pool);
        return nullptr;
    }
    nx_arp_enable(&n.ip, n.arpCache, sizeof n.arpCache);
    nx_udp_enable(&n.ip);
    nx_tcp_enable(&n.ip);
    if (answerPing) {
        nx_icmp_enable(&n.ip);
    }
    // A gateway of 0 means no default route is set.
    if (gateway != 0) {
        nx_ip_gateway_address_set(&n.ip, gateway);
    }
    // Set only after every step succeeded, so the getters never return a half-made instance.
    n.up = true;
    return &n.ip;
}

NX_IP* EthernetIpInstance() {
    return g_network.up ? &g_network.ip : nullptr;
}

NX_PACKET_POOL* EthernetPacketPool() {
    return g_network.up ? &g_network.pool : nullptr;
}

void NetworkEndOfBoot() {
    EthernetTransportsEndOfBoot();
    // The transports are forgotten before the instance, since they were started over it.
    g_network.up = false;
}

bool EthernetArpStats(VmsArpStats* stats) {
    NX_IP* ip = EthernetIpInstance();
    ULONG v[8] = {};
    // On false, *stats is left untouched.
    if (ip == nullptr ||
        nx_arp_info_get(ip, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != NX_SUCCESS) {
        return false;
    }
    stats->requestsSent = v[0];
    stats->requestsReceived = v[1];
    stats->responsesSent = v[2];
    stats->responsesReceived = v[3];
    stats->dynamicEntries = v[4];
    stats->staticEntries = v[5];
    stats->agedEntries = v[6];
    stats->droppedMessages = v[7];
    return true;
}

size_t EthernetArpEntries(VmsArpEntry* entries, size_t capacity) {
    NX_IP* ip = EthernetIpInstance();
    size_t count = 0;
    ULONG address = 0, msw = 0, lsw = 0;
    // Walks the ARP table by index from 0 until the stack refuses an index, capacity is reached,
    // or there is no instance.
    while (ip != nullptr && count < capacity &&
           nx_arp_entry_get(ip, UINT(count), &address, &msw, &lsw) == NX_SUCCESS) {
        VmsArpEntry& e = entries[count++];
        e.address = address;
        // msw carries the first two octets in its low 16 bits and lsw the last four, most
        // significant first: msw 0x0011 with lsw 0x22334455 gives 00:11:22:33:44:55.
        const uint8_t mac[6] = {uint8_t(msw >> 8),  uint8_t(msw),      uint8_t(lsw >> 24),
                                uint8_t(lsw >> 16), uint8_t(lsw >> 8), uint8_t(lsw)};
        std::memcpy(e.hardware, mac, 6);
    }
    return count;
}

bool EthernetIpFigures(VmsIpFigures* figures) {
    const NX_IP* ip = EthernetIpInstance();
    if (ip == nullptr) {
        return false;
    }
    // The counters are read straight from the instance record, with no call into the stack.
    const NX_IP_COUNTERS& c = ip->nx_ip_counters;
    figures->tcpConnections = c.tcp_connections;
    figures->tcpDisconnections = c.tcp_disconnections;
    figures->tcpBytesSent = c.tcp_bytes_sent;
    figures->tcpBytesReceived = c.tcp_bytes_received;
    figures->udpDatagramsSent = c.udp_datagrams_sent;
    figures->udpDatagramsReceived = c.udp_datagrams_received;
    figures->udpDatagramsDropped = c.udp_receive_dropped;
    figures->icmpEnabled = ip->nx_ip_icmp_enabled != 0;
    figures->icmpDropped = c.icmp_dropped;
    return true;
}

size_t NetworkPoolFigures(VmsPoolFigures* pools, size_t capacity) {
    size_t count = 0;
    // "NetX" is tried first, then the driver's pool; a missing pool, a full array or a failed info
    // call skips it, so with capacity 1 only the first available pool is reported.
    for (NX_PACKET_POOL* pool : {EthernetPacketPool(), EmacPacketPool()}) {
        ULONG v[4] = {};
        if (pool == nullptr || count == capacity ||
            nx_packet_pool_info_get(pool, &v[0], &v[1], &v[2], &v[3]) != NX_SUCCESS) {
            continue;
        }
        VmsPoolFigures& f = pools[count++];
        f.name = pool->nx_packet_pool_name;
        f.total = v[0];
        f.free = v[1];
        f.emptyRequests = v[2];
        f.invalidReleases = v[3];
    }
    return count;
}
