#pragma once
// DHCP messages of the client (RFC 2131, 2132): requests built, replies checked and read. A
// reply is taken only when it answers this client (its transaction and hardware address) and
// offers an address a host can use.

#include <cstddef>
#include <cstdint>

namespace net {

inline constexpr uint8_t kDhcpDiscover = 1;
inline constexpr uint8_t kDhcpOffer = 2;
inline constexpr uint8_t kDhcpRequest = 3;
inline constexpr uint8_t kDhcpAck = 5;
inline constexpr uint8_t kDhcpNak = 6;
inline constexpr uint16_t kDhcpServerPort = 67;
inline constexpr uint16_t kDhcpClientPort = 68;
inline constexpr size_t kDhcpMessageRoom = 548;  // the largest request built
inline constexpr uint32_t kDhcpDefaultLease = 86400;

struct DhcpRequestFields {
    uint8_t type = kDhcpDiscover;
    uint32_t xid = 0;
    uint8_t mac[6] = {};
    uint32_t clientAddress = 0;  // ciaddr: the bound address while renewing or rebinding
    uint32_t requested = 0;      // option 50, 0: none
    uint32_t server = 0;         // option 54, 0: none
    bool broadcast = false;      // ask the server to broadcast its answer
};

// The message into out (room bytes, at least kDhcpMessageRoom): its length, 0 when it does not
// fit.
size_t BuildDhcpMessage(const DhcpRequestFields& fields, uint8_t* out, size_t room);

struct DhcpReply {
    uint8_t type = 0;
    uint32_t address = 0;  // yiaddr
    uint32_t server = 0;   // option 54
    uint32_t mask = 0;
    uint32_t router = 0;  // 0: none usable
    uint32_t lease = 0;   // seconds
    uint32_t renewal = 0;
    uint32_t rebinding = 0;
};

// Reads a reply (the UDP payload) to transaction xid of the client with hardware address mac:
// an offer or acknowledgement with a usable address, mask and server, or a refusal. False for
// anything else (malformed, not ours, an address no host may take).
bool ParseDhcpReply(const uint8_t* message, size_t length, uint32_t xid, const uint8_t mac[6],
                    DhcpReply* out);

// The UDP payload of an IPv4 packet when it is a whole datagram to the client port.
bool DhcpPayloadOf(const uint8_t* packet, size_t length, const uint8_t** payload,
                   size_t* payloadLength);

}  // namespace net
