/*
 * Wraps one NetX TCP client socket as a line to a server, tracked by state_ and bound_. Create
 * makes the socket on first use, Connect binds and connects, Send and Receive move one packet each
 * way, Disconnect closes and unbinds, and Delete frees the socket. EndOfBoot forgets all of it
 * without calling the network stack. A failed connect returns the socket to its unbound state, so
 * the next Connect can try again.
 */
#include "comm/services/telnet_client.h"

#include <cstring>

#include "comm/ethernet/ethernet_network.h"

CTelnetClient::CTelnetClient(NX_IP* ip, NX_PACKET_POOL* packetPool)
    : givenIp_(ip), givenPool_(packetPool) {}

CTelnetClient::~CTelnetClient() {
    Disconnect();
    Delete();
}

bool CTelnetClient::Create() {
    if (state_ == kNew || state_ == kDeleted) {
        // When no ip was given, both the ip and the pool come from the Ethernet instance, and a
        // given pool is ignored; the lookup happens at Create, not at construction.
        ip_ = givenIp_ != nullptr ? givenIp_ : EthernetIpInstance();
        pool_ = givenIp_ != nullptr ? givenPool_ : EthernetPacketPool();
        // A missing ip or pool, or a failed create, leaves the state unchanged, so a later call
        // tries again.
        if (ip_ != nullptr && pool_ != nullptr &&
            nx_tcp_socket_create(ip_, &socket_, "Client", NX_IP_NORMAL, NX_FRAGMENT_OKAY,
                                 NX_IP_TIME_TO_LIVE, kWindowSize, nullptr, nullptr) == NX_SUCCESS) {
            state_ = kCreated;
        }
    }
    return state_ == kCreated;
}

bool CTelnetClient::Connect(ULONG serverAddress, UINT port) {
    if (state_ >= kConnected) {
        return state_ == kConnected;
    }
    if ((state_ == kNew || state_ == kDeleted) && !Create()) {
        return false;
    }
    if (!bound_) {
        // With TX_NO_WAIT a bind that cannot complete at once fails, and Connect returns false.
        bound_ = nx_tcp_client_socket_bind(&socket_, NX_ANY_PORT, TX_NO_WAIT) == NX_SUCCESS;
    }
    if (bound_ &&
        nx_tcp_client_socket_connect(&socket_, serverAddress, port, kWaitTicks) == NX_SUCCESS) {
        state_ = kConnected;
    } else if (bound_) {
        // A refused or unanswered connect leaves the socket as it was before.
        nx_tcp_socket_disconnect(&socket_, TX_NO_WAIT);
        nx_tcp_client_socket_unbind(&socket_);
        bound_ = false;
    }
    return state_ == kConnected;
}

bool CTelnetClient::Send(const void* buffer, ULONG length) {
    if (state_ != kConnected) {
        return false;
    }
    NX_PACKET* packet = nullptr;
    if (nx_packet_allocate(pool_, &packet, NX_TCP_PACKET, TX_WAIT_FOREVER) != NX_SUCCESS) {
        return false;
    }
    if (nx_packet_data_append(packet, buffer, length, pool_, TX_WAIT_FOREVER) != NX_SUCCESS ||
        nx_tcp_socket_send(&socket_, packet, kWaitTicks) != NX_SUCCESS) {
        // On failure the packet is still owned here and must be released; after a successful send
        // the stack owns it.
        nx_packet_release(packet);
        return false;
    }
    return true;
}

bool CTelnetClient::Receive(void* buffer, ULONG maximum, ULONG* length, ULONG wait) {
    if (state_ != kConnected) {
        return false;
    }
    NX_PACKET* packet = nullptr;
    if (nx_tcp_socket_receive(&socket_, &packet, wait) != NX_SUCCESS) {
        return false;
    }
    // At most maximum octets are copied, and the rest is released with the packet.
    const ULONG n = packet->nx_packet_length < maximum ? packet->nx_packet_length : maximum;
    std::memcpy(buffer, packet->nx_packet_prepend_ptr, n);
    if (length != nullptr) {
        *length = n;
    }
    nx_packet_release(packet);
    return true;
}

UINT CTelnetClient::DisconnectSocket() {
    const UINT status = nx_tcp_socket_disconnect(&socket_, kWaitTicks);
    // NX_NOT_CONNECTED counts as closed: the socket is unbound then as well, and the status is
    // mapped to kNotConnected.
    if (status == NX_SUCCESS || status == NX_NOT_CONNECTED) {
        nx_tcp_client_socket_unbind(&socket_);
        bound_ = false;
    }
    return status == NX_NOT_CONNECTED ? kNotConnected : status;
}

bool CTelnetClient::Disconnect() {
    if (state_ == kConnected) {
        const UINT status = DisconnectSocket();
        if (status == NX_SUCCESS || status == kNotConnected) {
            state_ = kDisconnected;
        }
    }
    return state_ == kDisconnected;
}

bool CTelnetClient::Delete() {
    if (state_ >= kCreated) {
        // A connected socket is disconnected and unbound first, since the socket is deleted only
        // after both steps.
        if (state_ == kConnected) {
            DisconnectSocket();
        }
        if (bound_) {
            nx_tcp_client_socket_unbind(&socket_);
            bound_ = false;
        }
        // If the delete fails the state stays, so Delete can be called again.
        if (nx_tcp_socket_delete(&socket_) == NX_SUCCESS) {
            state_ = kDeleted;
        }
    }
    return state_ == kDeleted;
}

void CTelnetClient::EndOfBoot() {
    // Forgets the socket without any NetX call. State kNew makes the next Create build a new
    // socket and look up the ip again, and a later Disconnect does nothing.
    state_ = kNew;
    bound_ = false;
    socket_ = NX_TCP_SOCKET{};
    ip_ = nullptr;
    pool_ = nullptr;
}
