#pragma once
// The stack's DHCP client add-on (RFC 2131) for an Ethernet IP instance: a thread of its own
// ("DHCP Client") discovers a server, requests the offered address and binds it (address, mask
// and gateway set on the instance), renews at T1, rebinds at T2 and starts over when the lease
// ends. Every change of state is handed to the state-change callback on the client's thread.
// The server's answers are taken from the instance before the IP stack sees them, so that they
// reach an instance that has no address yet.

#include <cstdint>

#include "platform/net/nx_api.h"

inline constexpr UINT NX_DHCP_STATE_NOT_STARTED = 1;
inline constexpr UINT NX_DHCP_STATE_INIT = 2;
inline constexpr UINT NX_DHCP_STATE_SELECTING = 3;
inline constexpr UINT NX_DHCP_STATE_REQUESTING = 4;
inline constexpr UINT NX_DHCP_STATE_BOUND = 5;
inline constexpr UINT NX_DHCP_STATE_RENEWING = 6;
inline constexpr UINT NX_DHCP_STATE_REBINDING = 7;

inline constexpr UINT NX_DHCP_ALREADY_STARTED = 0x93;
inline constexpr UINT NX_DHCP_NOT_BOUND = 0x94;
inline constexpr UINT NX_DHCP_NOT_STARTED = 0x96;

inline constexpr UINT NX_DHCP_THREAD_PRIORITY = 3;
inline constexpr ULONG NX_DHCP_THREAD_STACK_SIZE = 4096;

namespace net {
struct DhcpClientState;
}

struct NX_DHCP;
using NX_DHCP_STATE_CHANGE = void (*)(NX_DHCP* dhcp, UCHAR new_state);

struct NX_DHCP {
    ULONG nx_dhcp_id;
    const CHAR* nx_dhcp_name;
    NX_IP* nx_dhcp_ip_ptr;
    UINT nx_dhcp_state;
    ULONG nx_dhcp_ip_address;  // the bound address (host order), 0 while none
    ULONG nx_dhcp_network_mask;
    ULONG nx_dhcp_gateway_address;
    ULONG nx_dhcp_server_ip;
    ULONG nx_dhcp_lease_time;  // seconds
    ULONG nx_dhcp_renewal_time;
    ULONG nx_dhcp_rebind_time;
    ULONG nx_dhcp_xid;
    NX_DHCP_STATE_CHANGE nx_dhcp_state_change_callback;
    TX_THREAD nx_dhcp_thread;
    TX_EVENT_FLAGS_GROUP nx_dhcp_events;
    alignas(16) UCHAR nx_dhcp_thread_stack[NX_DHCP_THREAD_STACK_SIZE];
    net::DhcpClientState* nx_dhcp_impl;
};

UINT nx_dhcp_create(NX_DHCP* dhcp, NX_IP* ip, const CHAR* name);
UINT nx_dhcp_delete(NX_DHCP* dhcp);
UINT nx_dhcp_start(NX_DHCP* dhcp);
// The client goes quiet; the instance keeps its address.
UINT nx_dhcp_stop(NX_DHCP* dhcp);
// A bound client renews at once: NX_DHCP_NOT_BOUND when it is not bound.
UINT nx_dhcp_force_renew(NX_DHCP* dhcp);
UINT nx_dhcp_state_change_notify(NX_DHCP* dhcp, NX_DHCP_STATE_CHANGE callback);
