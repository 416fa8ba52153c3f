#pragma once
// The IP side of a serial link's SNMP transport, shared by PMPP and PPP: the link's IP instance
// (a point-to-point interface of the stack), its UDP socket and TCP listener on port 161 with the
// "tcp thread" that accepts connections, the receive and send operations of the agent's dispatch
// threads, and the joining of IP packets out of the link's frames.
//
//   LinkIpTransport t;  t.Attach(agent, "snmp_pmpp_net_drv");   // before the agent's create
//   t.Created(memory);                                         // the create operation
//   t.StartIp("PMPP over SNMP/IP", _nx_pmpp_driver, pool, address);  // the network start-up
//   t.Open();                                                  // the UDP dispatch thread

#include <cstdint>

#include "ntcip/ber_delimiter.h"
#include "ntcip/snmp_agent.h"
#include "platform/net/nx_api.h"

inline constexpr uint32_t kLinkDriverMemory = 5120;
inline constexpr UINT kLinkSnmpPort = 161;
inline constexpr uint32_t kLinkIpMaxPacket = 1500;

// Layer of the last message received over IP.
inline constexpr uint8_t kLinkLayerUdp = 1, kLinkLayerTcp = 2;

// The IP packet being joined from a link's frames.
struct LinkIpAssembly {
    NX_PACKET* packet = nullptr;
    uint16_t remaining = 0;
    uint16_t filled = 0;
};

// One octet of a frame's IP data: a packet is started from ip's pool (without waiting), its
// total length taken from its header (20 to 1500), and handed to ip once whole. False when the
// rest of the frame is to be dropped (no packet, a length out of range).
bool LinkIpAssemblyPush(LinkIpAssembly* assembly, NX_IP* ip, uint8_t octet);
void LinkIpAssemblyDrop(LinkIpAssembly* assembly);

// The size of the SNMP message whose first octets (at most 8) are head, from its BER header; 0
// when they do not start one.
uint64_t LinkSnmpMessageSize(const uint8_t* head, uint32_t got);

class LinkIpTransport {
public:
    // Binds the transport to its agent; prefix names the driver in its messages.
    void Attach(snmp_agent* agent, const char* prefix);
    bool AttachedTo(const snmp_agent* agent) const { return agent_ != nullptr && agent_ == agent; }
    snmp_agent* Agent() const { return agent_; }
    // The agent's memory for the IP thread, ARP cache and "tcp thread" stacks.
    void Created(uint8_t* memory);
    bool HasMemory() const { return memory_ != nullptr; }

    // Creates the IP instance over the link (address: the agent's own, or address when that
    // is 0) and lets the open operation go on. False when the instance could not be made.
    bool StartIp(const char* name, NX_IP_DRIVER_ENTRY driver, NX_PACKET_POOL* pool,
                 uint32_t address);
    bool IpStarted() const { return ipStarted_; }
    NX_IP* Ip() { return &ip_; }

    // Operation 1: waits for the IP instance, binds UDP 161, listens on TCP 161 and starts the
    // "tcp thread". 0, or 1 when there is no instance.
    int Open();
    // Operation 2: one datagram (waiting without limit) / the connection's next whole message.
    int ReceiveUdp(uint8_t* buffer, uint32_t* length);
    int ReceiveTcp(uint8_t* buffer, uint32_t* length);
    // Operation 3 over IP: to the last datagram's sender / on the connection.
    void SendUdp(const uint8_t* message, uint32_t length);
    void SendTcp(const uint8_t* message, uint32_t length);
    // Operation 4.
    void Delete();

    uint8_t LastLayer() const { return lastLayer_; }
    uint32_t TcpConnected() const { return connected_; }
    // Forgets everything (a new boot; the kernel has gone).
    void Reset();

private:
    static void TcpListenCallback(NX_TCP_SOCKET* socket, UINT port);
    static void TcpDisconnectCallback(NX_TCP_SOCKET* socket);
    static void TcpAcceptThread(ULONG_PTR input);
    static LinkIpTransport* BySocket(const NX_TCP_SOCKET* socket);
    void DropStream();

    snmp_agent* agent_ = nullptr;
    const char* prefix_ = "";
    uint8_t* memory_ = nullptr;
    NX_IP ip_{};
    bool ipStarted_ = false;
    TX_SEMAPHORE ipReady_{};
    bool readyCreated_ = false;
    NX_UDP_SOCKET udp_{};
    NX_TCP_SOCKET tcp_{};
    TX_THREAD tcpThread_{};
    bool tcpThreadCreated_ = false;
    uint32_t stop_ = 0;
    uint32_t connected_ = 0;
    uint8_t lastLayer_ = 0;
    ULONG udpPeerAddress_ = 0;
    UINT udpPeerPort_ = 0;
    // The TCP stream cut into messages, for the TCP dispatch alone: the packet being read.
    uint8_t streamBuffer_[kSnmpMessageBufferSize]{};
    BerDelimiter stream_{streamBuffer_, sizeof streamBuffer_};
    NX_PACKET* streamPacket_ = nullptr;
    ULONG streamOffset_ = 0;
};
