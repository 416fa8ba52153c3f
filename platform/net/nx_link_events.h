#pragma once
// What a point-to-point link driver tells its IP instance after the instance is up: that the
// link came up or went down (the instance's thread then follows nx_ip_driver_link_up), and the
// largest packet the far end takes.

#include "platform/net/nx_api.h"

// Wakes the instance's thread to follow the driver's link state. NX_PTR_ERROR when the instance
// does not exist.
UINT _nx_ip_driver_link_status_event(NX_IP* ip);
// The largest IP packet sent on the instance's link (68 to 1500). NX_PTR_ERROR when the instance
// does not exist, NX_SIZE_ERROR for a size out of range.
UINT nx_ip_interface_mtu_set(NX_IP* ip, ULONG mtu);
