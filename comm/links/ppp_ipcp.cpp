// The IP Control Protocol of the PPP link: the addresses of both ends, and the link of the IP
// instance, which comes up when IPCP opens.
#include <cstring>

#include "comm/links/ppp_link.h"
#include "platform/net/nx_api.h"
#include "platform/net/nx_link_events.h"
#include "runtime/debug_print.h"
#include "runtime/mutex_wait.h"

namespace {

// Runs the IPCP automaton of one PPP link under the link's protect mutex. ipcp_state_machine takes
// event bits, reads the IPCP packet that sits two octets past frameStart in the received frame,
// and moves link->ipcpState. A peer's Configure-Request is checked by Parse, which learns the
// peer's address, and is answered by Reply. An Ack or Nak from the peer may give us our own
// address through TakeAddress. Open sets the interface address and link-up and raises kPppIpcpUp,
// which the phase step waits for; Close reports link-down and clears that flag.
constexpr uint8_t kConfigureRequest = 1, kConfigureAck = 2, kConfigureNak = 3, kConfigureReject = 4,
                  kTerminateAck = 6;
constexpr uint8_t kOptionAddresses = 1, kOptionAddress = 3, kOptionMobile = 4;
// Passed to nx_ip_address_set as the network mask; with all ones the subnet holds only the local
// address.
constexpr ULONG kHostMask = 0xFFFFFFFF;

// A view into the link's receive frame, not a copy. data is null and length is 0 when the packet
// is absent or its length field is bad, and every receive handler then acts as if no packet came.
struct IpcpPacket {
    const uint8_t* data = nullptr;  // from the code on
    uint32_t length = 0;
};

// The IPCP length field at offsets 2-3 must be at least the 4-octet header and must fit in the
// octets left in the frame. Octets past that length are left out: a 14-octet remainder whose
// length field says 10 gives a 10-octet packet.
IpcpPacket Current(const PppLink* link) {
    const uint32_t available = link->frameLength - link->frameStart - 2u;
    const uint8_t* p = link->frame + link->frameStart + 2;
    if (available < 4 || uint32_t(p[2] << 8 | p[3]) < 4 || uint32_t(p[2] << 8 | p[3]) > available) {
        return {};
    }
    return {p, uint32_t(p[2] << 8 | p[3])};
}

// Reads four octets big-endian, the order in which addresses travel inside options.
uint32_t Address(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void Send(PppLink* link, uint8_t code, uint8_t id, const uint8_t* data, uint32_t length) {
    ppp_control_packet_send(link, kPppIpcp, code, id, data, length);
}

// out must hold 6 octets: type 3, length 6, then the address high octet first. For example,
// 0x0A000001 is written as 03 06 0A 00 00 01.
void AddressOption(uint8_t* out, uint32_t address) {
    out[0] = kOptionAddress;
    out[1] = 6;
    out[2] = uint8_t(address >> 24);
    out[3] = uint8_t(address >> 16);
    out[4] = uint8_t(address >> 8);
    out[5] = uint8_t(address);
}

// scr: our address.
void SendRequest(PppLink* link) {
    uint8_t option[6];
    AddressOption(option, link->localAddress);
    // replyId is shared with the dispatcher, which sets it to the identifier of each received IPCP
    // packet. Each request therefore carries the last identifier seen plus one.
    Send(link, kConfigureRequest, ++link->replyId, option, sizeof option);
}

// Walks the options after the 4-octet header. An option under 2 octets, an option running past the
// packet, or an address option that is not 6 octets makes the whole request malformed and stops
// the walk. A non-zero address is stored as peerAddress at once, even when other options later get
// the request Nak'd or rejected. A zero address is Nak'd with the peerAddress already held, which
// offers the peer that address.
PppRequestCheck Parse(PppLink* link, const IpcpPacket& packet) {
    PppRequestCheck check;
    const uint8_t* options = packet.data + 4;
    const uint32_t length = packet.length - 4;
    for (uint32_t i = 0; i < length;) {
        // The check length - i < 2 keeps option[1] readable. The size checks make each step
        // advance i by at least 2 and never beyond length.
        if (length - i < 2 || options[i + 1] < 2 || options[i + 1] > length - i) {
            check.wellFormed = false;
            return check;
        }
        const uint8_t* option = options + i;
        const uint8_t size = option[1];
        // i moves past the option before the switch, so each case only has to break.
        i += size;
        switch (option[0]) {
            case kOptionAddress:
                if (size != 6) {
                    check.wellFormed = false;
                    return check;
                }
                if (Address(option + 2) != 0) {
                    link->peerAddress = Address(option + 2);
                } else {
                    uint8_t proposal[6];
                    AddressOption(proposal, link->peerAddress);
                    check.Nak(proposal, sizeof proposal);
                }
                break;
            case kOptionMobile:
                break;
            case kOptionAddresses:
            default:
                check.Reject(option, size);
                break;
        }
    }
    return check;
}

// sca / scn: the Ack carries the options as received.
void Reply(PppLink* link, const IpcpPacket& packet, const PppRequestCheck& check) {
    // A Reject outranks a Nak, and a Nak outranks an Ack, so a request with both bad and unwanted
    // options gets only the Reject. Each reply echoes the request's identifier from data[1].
    if (check.rejectLength != 0) {
        Send(link, kConfigureReject, packet.data[1], check.reject, check.rejectLength);
    } else if (check.nakLength != 0) {
        Send(link, kConfigureNak, packet.data[1], check.nak, check.nakLength);
    } else {
        Send(link, kConfigureAck, packet.data[1], packet.data + 4, packet.length - 4);
    }
}

void SendTerminateAck(PppLink* link, uint8_t id) {
    Send(link, kTerminateAck, id, nullptr, 0);
}

// The first option of an Ack or Nak, when it is an address, is our address.
void TakeAddress(PppLink* link, const IpcpPacket& packet) {
    // Needs 10 octets: the 4-octet header and a 6-octet address option placed first. A zero
    // address is ignored, so localAddress keeps its value.
    if (packet.length >= 10 && packet.data[4] == kOptionAddress && packet.data[5] == 6 &&
        Address(packet.data + 6) != 0) {
        link->localAddress = Address(packet.data + 6);
    }
}

// The address is set before link-up is reported, so the IP instance never sees the link up without
// it. kPppIpcpUp is raised even when no IP instance is attached.
void Open(PppLink* link) {
    link->ipcpState = kPppOpened;
    NX_IP* ip = link->ip;
    if (ip != nullptr) {
        nx_ip_address_set(ip, link->localAddress, kHostMask);
        ip->nx_ip_driver_link_up = 1;
        _nx_ip_driver_link_status_event(ip);
    }
    tx_event_flags_set(&link->ipEvents, kPppIpcpUp, TX_OR);
}

// Link-down is reported only when the link was up, so repeated closes raise no extra status
// events. Because of TX_NO_WAIT, clearing a flag that is not set just returns.
void Close(PppLink* link) {
    NX_IP* ip = link->ip;
    if (ip != nullptr && ip->nx_ip_driver_link_up) {
        ip->nx_ip_driver_link_up = 0;
        _nx_ip_driver_link_status_event(ip);
    }
    ULONG actual = 0;
    tx_event_flags_get(&link->ipEvents, kPppIpcpUp, TX_OR_CLEAR, &actual, TX_NO_WAIT);
}

// A malformed request is dropped with no reply and no state change. In Opened the IP link goes
// down and our request goes out before the reply; in Stopped the reply goes first. In Ack-Received
// an acceptable request opens IPCP, and an unacceptable one leaves the state as it is.
void Rcr(PppLink* link, const IpcpPacket& packet) {
    const PppRequestCheck check = Parse(link, packet);
    if (!check.wellFormed) {
        DebugPrintLevel1("ipcp_state_machine: malformed Configure-Request dropped\n");
        return;
    }
    const bool acceptable = check.Acceptable();
    uint16_t& state = link->ipcpState;
    switch (state) {
        case kPppOpened:
            Close(link);
            SendRequest(link);
            Reply(link, packet, check);
            state = acceptable ? kPppAckSent : kPppReqSent;
            break;
        case kPppStopped:
            Reply(link, packet, check);
            state = acceptable ? kPppAckSent : kPppReqSent;
            SendRequest(link);
            break;
        case kPppReqSent:
        case kPppAckSent:
            Reply(link, packet, check);
            state = acceptable ? kPppAckSent : kPppReqSent;
            break;
        case kPppAckRcvd:
            Reply(link, packet, check);
            if (acceptable) {
                Open(link);
            }
            break;
        default:
            break;
    }
}

}  // namespace

// Handles every set bit in a fixed order: timeout, Configure-Request, Ack, Nak, Terminate-Request.
// The packet is read only for the receive events. If the packet fails Current's checks, those
// events do nothing.
void ipcp_state_machine(PppLink* link, uint32_t events) {
    const UINT status = MutexWaitThroughAborts(&link->protect);
    if (status != TX_SUCCESS) {
        DebugPrint("ipcp_state_machine tx_mutex_get failed %02x\n", status);
    }
    uint16_t& state = link->ipcpState;
    const IpcpPacket packet =
        (events & (kIpcpRcr | kIpcpRca | kIpcpRcn | kIpcpRtr)) != 0 ? Current(link) : IpcpPacket{};
    const bool withPacket = packet.data != nullptr;
    if (events & kIpcpTimeout) {
        // Req-Sent and Ack-Received resend and fall back to Req-Sent. Ack-Sent resends and keeps
        // its state. No retry count is kept here.
        if (state == kPppReqSent || state == kPppAckRcvd) {
            SendRequest(link);
            state = kPppReqSent;
        } else if (state == kPppAckSent) {
            SendRequest(link);
        }
    }
    if ((events & kIpcpRcr) && withPacket) {
        Rcr(link, packet);
    }
    if ((events & kIpcpRca) && withPacket) {
        // TakeAddress runs before the state test, so an Ack may set localAddress even in Closed or
        // Stopped.
        TakeAddress(link, packet);
        if (state == kPppClosed || state == kPppStopped) {
            SendTerminateAck(link, packet.data[1]);
        } else if (state == kPppReqSent) {
            state = kPppAckRcvd;
        } else if (state == kPppAckRcvd) {
            SendRequest(link);
            state = kPppReqSent;
        } else if (state == kPppAckSent) {
            Open(link);
        }
    }
    if ((events & kIpcpRcn) && withPacket) {
        TakeAddress(link, packet);
        if (state == kPppClosed || state == kPppStopped) {
            SendTerminateAck(link, packet.data[1]);
        } else if (state == kPppReqSent || state == kPppAckRcvd) {
            SendRequest(link);
            state = kPppReqSent;
        } else if (state == kPppAckSent) {
            SendRequest(link);
        }
    }
    if ((events & kIpcpRtr) && withPacket) {
        // Acknowledged in every state; the IP link goes down with IPCP.
        SendTerminateAck(link, packet.data[1]);
        // Only Opened takes the IP link down. Ack-Sent keeps its state after acknowledging.
        if (state == kPppOpened) {
            Close(link);
            state = kPppStopped;
        } else if (state == kPppReqSent || state == kPppAckRcvd) {
            state = kPppStopped;
        }
    }
    tx_mutex_put(&link->protect);
}
