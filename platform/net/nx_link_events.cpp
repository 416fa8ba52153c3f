/*
 * Driver notifications for an IP instance that exists. A link-status event posts an empty job,
 * which only wakes the instance's thread. An MTU change is stored under the core lock, and it
 * reaches the interface only once the interface has state.
 */
#include "platform/net/nx_link_events.h"

#include "platform/net/ip_instance.h"
#include "platform/net/stack_core.h"

namespace {

constexpr ULONG kMinMtu = 68;
constexpr ULONG kMaxMtu = 1500;

bool Exists(const NX_IP* ip) {
    return ip != nullptr && ip->nx_ip_impl != nullptr;
}

}  // namespace

UINT _nx_ip_driver_link_status_event(NX_IP* ip) {
    if (!Exists(ip)) {
        return NX_PTR_ERROR;
    }
    // An empty job: the thread follows the link state at the top of its loop.
    net::PostToIpThread(ip, [] {});
    return NX_SUCCESS;
}

UINT nx_ip_interface_mtu_set(NX_IP* ip, ULONG mtu) {
    if (!Exists(ip)) {
        return NX_PTR_ERROR;
    }
    if (mtu < kMinMtu || mtu > kMaxMtu) {
        return NX_SIZE_ERROR;
    }
    net::CoreLock core;
    ip->nx_ip_driver_mtu = UINT(mtu);
    // Without interface state, the new size is kept only in the driver field.
    if (ip->nx_ip_impl->nif.state != nullptr) {
        ip->nx_ip_impl->nif.mtu = uint16_t(mtu);
    }
    return NX_SUCCESS;
}
