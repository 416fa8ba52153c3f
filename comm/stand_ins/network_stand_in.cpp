/*
 * Brings up one NetX IP instance over the EMAC driver, with its packet pool carved from the
 * Ethernet buffer area, then starts UDP and TCP echo threads on port 7. All state lives in one
 * static whose up flag gates everything: a start while up returns the running instance, the
 * accessors and figure readers give null, false or zero while down, and end of boot clears the
 * flag so the next boot rebuilds. Addresses come from the monitor texts through
 * ChooseNetworkAddresses.
 */
#include "comm/stand_ins/network_stand_in.h"

#include <cstring>
#include <initializer_list>

#include "comm/drivers/emac_driver.h"
#include "comm/ethernet/address_text.h"
#include "comm/ethernet/ethernet_transports.h"
#include "comm/ethernet/network_variables.h"
#include "platform/monitor/mon.h"
#include "runtime/debug_print.h"

namespace {

constexpr uint32_t kPoolOffset = 0x20000;  // in the network area, after the Ethernet part
constexpr uint32_t kPoolBytes = 0x60000;
constexpr ULONG kPayload = 1568;
constexpr UINT kEchoPort = 7;
constexpr uint32_t kDefaultAddress = 0x0A00020F;  // 10.0.2.15/24, gateway 10.0.2.2
constexpr uint32_t kDefaultMask = 0xFFFFFF00;
constexpr uint32_t kDefaultGateway = 0x0A000202;

struct StandIn {
    NX_IP ip{};
    NX_PACKET_POOL pool{};
    bool up = false;
    NX_UDP_SOCKET udp{};
    NX_TCP_SOCKET tcp{};
    TX_THREAD udpThread{};
    TX_THREAD tcpThread{};
    alignas(16) uint8_t ipStack[8192];
    alignas(16) uint8_t udpStack[4096];
    alignas(16) uint8_t tcpStack[4096];
    uint8_t arpCache[1024];
};

StandIn g_standIn;

void UdpEcho(ULONG_PTR) {
    for (;;) {
        NX_PACKET* packet = nullptr;
        // A failed receive sleeps one tick so the loop does not spin.
        if (nx_udp_socket_receive(&g_standIn.udp, &packet, TX_WAIT_FOREVER) != NX_SUCCESS) {
            tx_thread_sleep(1);
            continue;
        }
        ULONG from = 0;
        UINT port = 0;
        nx_udp_source_extract(packet, &from, &port);
        // The datagram goes straight back to its source address and port; after a failed send the
        // packet still belongs to this thread, so it is released.
        if (nx_udp_socket_send(&g_standIn.udp, packet, from, port) != NX_SUCCESS) {
            nx_packet_release(packet);
        }
    }
}

void TcpEcho(ULONG_PTR) {
    NX_TCP_SOCKET* socket = &g_standIn.tcp;
    for (;;) {
        // Accept waits up to 500 ticks; a timeout still goes through the disconnect, unaccept and
        // relisten below.
        if (nx_tcp_server_socket_accept(socket, 500) == NX_SUCCESS) {
            NX_PACKET* packet = nullptr;
            // Echoes until a receive fails, as when the peer closes or 30000 ticks pass without
            // data.
            while (nx_tcp_socket_receive(socket, &packet, 30000) == NX_SUCCESS) {
                if (nx_tcp_socket_send(socket, packet, 100) != NX_SUCCESS) {
                    nx_packet_release(packet);
                }
            }
        }
        // Returns the single server socket to listening so the next client on port 7 can be
        // accepted.
        nx_tcp_socket_disconnect(socket, 4);
        nx_tcp_server_socket_unaccept(socket);
        nx_tcp_server_socket_relisten(&g_standIn.ip, kEchoPort, socket);
    }
}

void StartEcho() {
    StandIn& s = g_standIn;
    // Each service starts only if its socket is made and bound or listening; a failure leaves that
    // service off silently.
    if (nx_udp_socket_create(&s.ip, &s.udp, "echo", 0, 0, 128, 16) == NX_SUCCESS &&
        nx_udp_socket_bind(&s.udp, kEchoPort, TX_NO_WAIT) == NX_SUCCESS) {
        tx_thread_create(&s.udpThread, const_cast<CHAR*>("udp echo"), UdpEcho, 0, s.udpStack,
                         sizeof s.udpStack, 3, 3, TX_NO_TIME_SLICE, TX_AUTO_START);
    }
    if (nx_tcp_socket_create(&s.ip, &s.tcp, "echo", 0, 0, 128, 1000, nullptr, nullptr) ==
            NX_SUCCESS &&
        nx_tcp_server_socket_listen(&s.ip, kEchoPort, &s.tcp, 1, nullptr) == NX_SUCCESS) {
        tx_thread_create(&s.tcpThread, const_cast<CHAR*>("tcp echo"), TcpEcho, 0, s.tcpStack,
                         sizeof s.tcpStack, 3, 3, TX_NO_TIME_SLICE, TX_AUTO_START);
    }
}

}  // namespace

void ChooseNetworkAddresses(const char* ipadd, const char* netmask, const char* gipadd,
                            uint32_t* address, uint32_t* mask, uint32_t* gateway) {
    // Parsing stops at the first text that fails, and any failure or check below replaces all
    // three values together, never just one.
    const bool parsed = ParseDottedQuad(ipadd, address) && ParseDottedQuad(netmask, mask) &&
                        ParseDottedQuad(gipadd, gateway);
    if (!parsed || *address == 0 || (*address >> 24) == 127 || *mask == 0 ||
        (*gateway & *mask) != (*address & *mask) || *gateway == *address) {
        *address = kDefaultAddress;
        *mask = kDefaultMask;
        *gateway = kDefaultGateway;
    }
}

NX_IP* StartNetworkStandIn(const NetworkStandInSettings& settings) {
    StandIn& s = g_standIn;
    uint8_t* area = EthernetBufferArea();
    // Without the buffer area there is nowhere to put the pool, so null is returned.
    if (s.up || area == nullptr) {
        return s.up ? &s.ip : nullptr;
    }
    uint32_t address = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
    ChooseNetworkAddresses(mon_getenv("IPADD"), mon_getenv("NETMASK"), mon_getenv("GIPADD"),
                           &address, &mask, &gateway);
    DebugPrintLevel1("Initializing Ethernet\n");
    NetworkVariables variables;
    ParseNetworkVariables(mon_getenv("ETHERADD"), mon_getenv("IPADD"), mon_getenv("NETMASK"),
                          mon_getenv("GIPADD"), &variables);
    // The station address is set only when ETHERADD parses as valid.
    if (variables.macValid) {
        EthernetSetStationAddress(variables.mac);
    }
    EthernetSetLinkMode(kEthernetSpeedAuto, kEthernetDuplexAuto, 0);
    // The driver gets the chosen address before DHCP zeroes it.
    EthernetSetOwnAddress(address);
    if (settings.dhcp) {
        address = 0;
        mask = kDefaultMask;
        gateway = 0;
    }
    // The pool takes kPoolBytes of the area, starting kPoolOffset bytes in.
    if (nx_packet_pool_create(&s.pool, "NetX", kPayload, area + kPoolOffset, kPoolBytes) !=
        NX_SUCCESS) {
        DebugPrint("nx_packet_pool_create: failure\n");
        return nullptr;
    }
    const UINT status = nx_ip_create(&s.ip, "NetX IP Instance 0", address, mask, &s.pool,
                                     &EmacNetDriver, s.ipStack, sizeof s.ipStack, 1);
    if (status != NX_SUCCESS) {
        DebugPrint("nx_ip_create: failure:0x%02X!!\n", status);
        // The pool is deleted and up stays false, so a later call can try again.
        nx_packet_pool_delete(&s.pool);
        return nullptr;
    }
    nx_arp_enable(&s.ip, s.arpCache, sizeof s.arpCache);
    nx_udp_enable(&s.ip);
    nx_tcp_enable(&s.ip);
    if (settings.answerPing) {
        nx_icmp_enable(&s.ip);
    }
    // A zero gateway, as under DHCP, is left unset.
    if (gateway != 0) {
        nx_ip_gateway_address_set(&s.ip, gateway);
    }
    // Set before StartEcho; a failed echo start does not undo it.
    s.up = true;
    StartEcho();
    return &s.ip;
}

NX_IP* EthernetIpInstance() {
    return g_standIn.up ? &g_standIn.ip : nullptr;
}

NX_PACKET_POOL* EthernetPacketPool() {
    return g_standIn.up ? &g_standIn.pool : nullptr;
}

void NetworkStandInEndOfBoot() {
    EthernetTransportsEndOfBoot();
    // Only the flag is cleared; the next start recreates the objects in the same static memory.
    g_standIn.up = false;
}

bool EthernetArpStats(VmsArpStats* stats) {
    NX_IP* ip = EthernetIpInstance();
    ULONG v[8] = {};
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
    while (ip != nullptr && count < capacity &&
           nx_arp_entry_get(ip, UINT(count), &address, &msw, &lsw) == NX_SUCCESS) {
        VmsArpEntry& e = entries[count++];
        e.address = address;
        // The hardware address is rebuilt high byte first from the low 16 bits of msw, then all 32
        // bits of lsw.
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
    // The Ethernet pool comes first, then the EMAC driver's; a pool that is null, fails its query
    // or finds no room left is skipped, so at most two are filled.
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
