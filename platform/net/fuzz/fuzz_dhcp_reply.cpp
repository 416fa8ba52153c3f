// The DHCP client's reading of what arrives on its port: any octets as an IPv4 packet, then as
// a reply to the transaction and hardware address its first octets name. A reply taken always
// offers a host address inside a contiguous mask, with its times in order.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/net/dhcp_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) {
        return 0;
    }
    uint32_t xid = 0;
    std::memcpy(&xid, data, 4);
    uint8_t mac[6];
    std::memcpy(mac, data + 4, 6);
    data += 10;
    size -= 10;
    const uint8_t* payload = data;
    size_t length = size;
    // Both as a whole packet and as a bare reply.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0 && !net::DhcpPayloadOf(data, size, &payload, &length)) {
            continue;
        }
        if (pass == 0 && (payload < data || payload + length > data + size)) {
            __builtin_trap();
        }
        net::DhcpReply r;
        const uint8_t* message = pass == 0 ? payload : data;
        const size_t n = pass == 0 ? length : size;
        if (net::ParseDhcpReply(message, n, xid, mac, &r) && r.type != net::kDhcpNak) {
            const uint32_t host = r.address & ~r.mask;
            if (r.address == 0 || host == 0 || host == ~r.mask || r.server == 0 ||
                ((~r.mask + 1) & ~r.mask) != 0 || r.renewal > r.rebinding ||
                r.rebinding > r.lease ||
                (r.router != 0 && (r.router & r.mask) != (r.address & r.mask))) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
