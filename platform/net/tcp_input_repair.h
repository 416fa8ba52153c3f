#pragma once
// Under the core lock, around an IP packet that goes into lwIP: mends what lwIP's TCP does wrong
// with the peers of this system.
// - A new connection's SYN ends a TIME-WAIT of the same addresses and ports. lwIP answers it as
//   a stray segment of the old connection, which the peer meets with a reset that TIME-WAIT
//   ignores, so the peer's connect waits out the whole time. slirp, the wire's other end, opens
//   its connections on the port of the host's client, and the host hands a closed port out
//   again at once; the wire neither delays nor duplicates segments, so no old SYN can be
//   mistaken for a new one.
// - A bare ACK in sequence for a connection whose receive window is shut is taken without an
//   answer, as TCP takes it. lwIP answers it as a segment outside its window; its window probe
//   has moved its sequence past what a peer with a shut window took, and such a peer (slirp)
//   answers each of lwIP's ACKs in turn: with both windows shut the two would ACK each other
//   without end.
// - A connection whose window probe took its last octet while the peer's window stays shut
//   stops probing. lwIP keeps its probe timer ticking with nothing left to probe, and its next
//   tick ends the process on an assertion.

#include <cstddef>
#include <cstdint>

struct tcp_pcb;

namespace net {

class TcpInputRepair {
public:
    TcpInputRepair(const uint8_t* packet, size_t length);
    ~TcpInputRepair();
    TcpInputRepair(const TcpInputRepair&) = delete;
    TcpInputRepair& operator=(const TcpInputRepair&) = delete;

private:
    bool tcp_ = false;
    uint32_t source_ = 0;  // network order, as lwIP keeps addresses
    uint32_t destination_ = 0;
    uint16_t sourcePort_ = 0;
    uint16_t destinationPort_ = 0;
    ::tcp_pcb* opened_ = nullptr;  // its window opened by one octet for the packet
};

}  // namespace net
