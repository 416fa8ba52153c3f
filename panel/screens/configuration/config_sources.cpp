/*
 * Gives the configuration screens one shared PanelConfigSources. Each accessor calls the hook the
 * program installed. When that hook is empty, the accessor reads the object database or asks the
 * peripheral task, the NTCIP layer or the post office directly. Every accessor checks its hook on
 * each call, so a hook set or replaced later takes effect on the next read.
 */
#include "panel/screens/configuration/config_sources.h"

#include "comm/ntcip_interface.h"
#include "panel/framework/menu_item.h"
#include "peripherals/peripheral_task.h"
#include "runtime/post_office.h"
#include "store/object_ids.h"

PanelConfigSources& ConfigSources() {
    // A function-local static, built on the first call, so every screen sees the same hooks.
    static PanelConfigSources sources;
    return sources;
}

uint32_t PanelConfigSources::Running(RunningValue which) const {
    if (running) {
        return running(which);
    }
    switch (which) {
        case kAddress:
            return CMenuItem::Store().Get(dbo::ipAdEntAddr);
        case kMask:
            return CMenuItem::Store().Get(dbo::ipAdEntNetMask);
        case kGateway:
            return CMenuItem::Store().Get(dbo::ipRouteDest);
        // Any value other than the three above, kTimeServer included, reads the time server's
        // address.
        default:
            return CMenuItem::Store().Get(dbo::brenNTPIPAddress);
    }
}

TX_EVENT_FLAGS_GROUP* PanelConfigSources::ModemEvents() const {
    return modemEvents ? modemEvents() : nullptr;
}

PanelModemIdentity PanelConfigSources::ModemIdentity() const {
    return modemIdentity ? modemIdentity() : PanelModemIdentity{};
}

pl_mediator* PanelConfigSources::Mediator() const {
    if (mediator) {
        return mediator();
    }
    // With no peripheral task running this yields null, so callers must check the result.
    CPeripheralTask* task = PeripheralTask();
    return task != nullptr ? &task->Mediator() : nullptr;
}

PeripheralObjects PanelConfigSources::ListObjects() const {
    if (listObjects) {
        return listObjects();
    }
    if (CPeripheralTask* task = PeripheralTask()) {
        return task->ObjectHooks();
    }
    return StoreObjects(CMenuItem::Store());
}

void PanelConfigSources::SetRdiParameters(uint32_t ack2Timeout, uint32_t retries, uint32_t remote,
                                          uint32_t logicalId) const {
    if (setRdiParameters) {
        setRdiParameters(ack2Timeout, retries, remote, logicalId);
        return;
    }
    CNTCIP::SetRdiParameters(nullptr, "ccp_pmpp", ack2Timeout, retries, remote, logicalId);
}

void PanelConfigSources::PostLetter(uint32_t letterId) const {
    if (postLetter) {
        postLetter(letterId);
        return;
    }
    g_PostOffice.PostLetter(letterId);
}
