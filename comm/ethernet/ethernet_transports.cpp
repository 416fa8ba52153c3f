/*
 * Keeps the Ethernet server channels, trap clients, their thread stacks and a pool for large
 * replies in one file-scope record. StartEthernetTransports sets them up once per boot, and
 * EthernetTransportsEndOfBoot forgets them. The start runs MibInit under the engine lock, creates
 * the large-reply pool, then initializes the TCP server slots, the TCP trap client, the UDP server
 * slots and the UDP trap client over the caller's pool. The client getters return null until the
 * start has run; the server getters always return their objects.
 */
#include "comm/ethernet/ethernet_transports.h"

#include "comm/ethernet/tcp_server_channel.h"
#include "comm/ethernet/udp_server_channel.h"
#include "comm/tcp/reply_packet.h"
#include "ntcip/mib_engine.h"
#include "ntcip/snmp_engine_lock.h"
#include "runtime/debug_print.h"

namespace {

// Large replies: one at a time per link (the link's lock), each packet released once sent.
constexpr ULONG kLargeReplyPackets = 4;
// Each of the four packets has room for a TCP header, one whole SNMP message buffer and the packet
// header, plus four octets.
constexpr ULONG kLargeReplyArea =
    kLargeReplyPackets * (NX_TCP_PACKET + kSnmpMessageBufferSize + NX_PACKET_HEADER_SIZE + 4);

struct Transports {
    CUDP_Server udp;
    CTCP_Server tcpSnmp;
    CTCP_Server tcpTrap;
    UdpClient udpClient;
    TcpClient tcpClient;
    alignas(16) uint8_t tcpStacks[CTCP_Server::kSlots * CTCP_Server::kStackSize];
    alignas(16) uint8_t clientStack[TcpClient::kStackSize];
    alignas(16) uint8_t udpStacks[CUDP_Server::kSlots * CUDP_Server::kStackSize];
    NX_PACKET_POOL largeReplies{};
    alignas(16) uint8_t largeReplyArea[kLargeReplyArea];
    bool up = false;
};

Transports g_Transports;

}  // namespace

void StartEthernetTransports(NX_IP* ip, NX_PACKET_POOL* pool,
                             const EthernetTransportSettings& settings) {
    Transports& t = g_Transports;
    if (t.up || ip == nullptr || pool == nullptr) {
        return;
    }
    // Set before any step can fail, so a second call returns even when the large-reply pool could
    // not be made.
    t.up = true;
    // The engine lock and the MIB may already be set up by the start-up's script pass.
    snmp_engine_lock_create();
    snmp_engine_lock("StartEthernetTransports");
    MibInit(nullptr);
    snmp_engine_unlock("StartEthernetTransports");
    NX_PACKET_POOL* large = &t.largeReplies;
    if (nx_packet_pool_create(large, "large reply pool", ReplyPacketPayload(), t.largeReplyArea,
                              sizeof t.largeReplyArea) != NX_SUCCESS) {
        DebugPrint("nx_packet_pool_create: failure\n");
        // Without that pool the servers are initialized with null in its place.
        large = nullptr;
    }
    CTCP_Server::Initialize(ip, t.tcpStacks, pool, large);
    uint8_t* clientStack = t.clientStack;
    tcp_client_initialize(&t.tcpClient, ip, &clientStack, pool);
    tcp_client_configure(&t.tcpClient, kTrapTcpPort, settings.remoteAddress, settings.remotePort);
    CUDP_Server::Initialize(ip, t.udpStacks, pool, large);
    udp_client_initialize(&t.udpClient, ip, nullptr, pool);
    // Both trap clients are configured with the same local port constant and the central system's
    // address and port from settings.
    udp_client_configure(&t.udpClient, kTrapTcpPort, settings.remoteAddress, settings.remotePort);
    t.tcpTrap.SetProtocol(0);
}

UdpClient* EthernetUdpClient() {
    return g_Transports.up ? &g_Transports.udpClient : nullptr;
}

TcpClient* EthernetTcpClient() {
    return g_Transports.up ? &g_Transports.tcpClient : nullptr;
}

CTCP_Server* EthernetTcpServer() {
    return &g_Transports.tcpSnmp;
}

CUDP_Server* EthernetUdpServer() {
    return &g_Transports.udp;
}

CTCP_Server* EthernetTrapServer() {
    return &g_Transports.tcpTrap;
}

void EthernetTransportsEndOfBoot() {
    // The static server state and the link ring go first, the two TCP server objects after them,
    // and `up` is cleared last.
    CTCP_Server::Reset();
    CUDP_Server::Reset();
    EthernetLink::ResetAll();
    g_Transports.tcpSnmp.Forget();
    g_Transports.tcpTrap.Forget();
    g_Transports.up = false;
}
