/*
 * Parses the monitor's four texts into *out and writes each parsed value to its database object,
 * printing a warning for each text that fails. A failed text leaves its field of *out and its
 * object unchanged.
 */
#include "comm/ethernet/network_variables.h"

#include "comm/ethernet/address_text.h"
#include "runtime/debug_print.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

void StoreAddress(const DbObject& object, uint32_t address) {
    g_DataBase.Set(object, address, 0);
}

}  // namespace

void ParseNetworkVariables(const char* etheradd, const char* ipadd, const char* netmask,
                           const char* gipadd, NetworkVariables* out) {
    if (ParseMacAddress(etheradd, out->mac)) {
        // macValid is only ever set here, never cleared, so the caller must pass it in as false.
        out->macValid = true;
        g_DataBase.SetText(dbo::ifPhysAddress, out->mac, sizeof out->mac, 0);
    } else {
        DebugPrint("Warning: Invalid MAC Address - Using Default\n\r");
    }
    if (ParseDottedQuad(ipadd, &out->address)) {
        StoreAddress(dbo::ipAdEntAddr, out->address);
    } else {
        DebugPrint("Warning: Misformed IP addr - Using Default\n\r");
    }
    // A missing GIPADD stores the default gateway, whereas a misformed one stores none.
    if (gipadd == nullptr) {
        out->gateway = kDefaultGatewayAddress;
        StoreAddress(dbo::ipRouteDest, out->gateway);
    } else if (ParseDottedQuad(gipadd, &out->gateway)) {
        StoreAddress(dbo::ipRouteDest, out->gateway);
    } else {
        DebugPrint("Warning: Misformed GIP addr - No Gateway\n\r");
    }
    if (ParseDottedQuad(netmask, &out->mask)) {
        StoreAddress(dbo::ipAdEntNetMask, out->mask);
    } else {
        DebugPrint("Warning: Misformed Net Mask addr - Using Default\n\r");
    }
}
