/*
 * Switches network services through one bit each in brenFeatureSet, chosen from a DISABLE/ENABLE
 * list. WriteBit rereads the whole set and changes only its own bit, written without notify.
 * Commit sets committed, which the option list and the '*' in the list row read. The modem-task
 * screen also sets Ethernet mode and SNMP port, then requests a software reset.
 */
#include "panel/screens/configuration/network_service_enables.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "store/object_ids.h"

namespace {

template <class Screen>
const MenuClassDescriptor kNetworkServiceEnablesClass{
    Screen::kClassType, 0, 0, [](int, uint32_t) -> CMenuItem* { return new Screen; }};

[[maybe_unused]] const bool kNetworkServiceEnablesRegistered = [] {
    class_factory::Register(&kNetworkServiceEnablesClass<CLCD_TelnetEnable>);
    class_factory::Register(&kNetworkServiceEnablesClass<CLCD_IcmpEnable>);
    class_factory::Register(&kNetworkServiceEnablesClass<CLCD_NTPEnable>);
    class_factory::Register(&kNetworkServiceEnablesClass<CLCD_ModemActivationEnable>);
    return true;
}();

// Null-terminated choices, whose indices match kDisable and kEnable.
const char* const kChoices[] = {"DISABLE", "ENABLE", nullptr};
constexpr uint32_t kServiceStatic = 1;
constexpr uint32_t kServiceDhcp = 2;

}  // namespace

CLCD_FeatureEnable::CLCD_FeatureEnable(int id, uint32_t bit)
    : CLCD_SimpleWizardBase(id), bit_(bit) {
    choiceItem.choices = kChoices;
    AddItem(&choiceItem);
}

void CLCD_FeatureEnable::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    // The title is copied on each Init, so it picks up titles set after construction.
    choiceItem.title = {englishTitle, frenchTitle};
}

void CLCD_FeatureEnable::WriteBit(bool on) const {
    // Read-modify-write keeps the other bits: for example, 0x4C with bit 0x20 enabled becomes
    // 0x6C, and disabled stays 0x4C.
    const uint32_t features = CMenuItem::Store().Get(dbo::brenFeatureSet);
    CMenuItem::Store().Set(dbo::brenFeatureSet, on ? features | bit_ : features & ~bit_, 0);
}

void CLCD_FeatureEnable::Commit(PanelHost* /*manager*/) {
    committed = 1;
    // Commit writes whatever is chosen, so confirming the current state still sets committed.
    WriteBit(choiceItem.chosenIndex == kEnable);
}

void CLCD_FeatureEnable::DrawInList(PanelHost* /*manager*/, CLCD* device, int row,
                                    int justification) {
    // Shows the bit as stored, not the last choice, with '*' once a commit has happened.
    const bool on = (CMenuItem::Store().Get(dbo::brenFeatureSet) & bit_) != 0;
    device->PrintLine(row, justification, "%s%s", kChoices[on ? kEnable : kDisable],
                      committed != 0 ? "*" : " ");
}

void CLCD_ModemActivationEnable::Commit(PanelHost* /*manager*/) {
    committed = 1;
    const bool on = choiceItem.chosenIndex == kEnable;
    WriteBit(on);
    // Enabling pairs DHCP addressing with port kModemPort, and disabling pairs static addressing
    // with kSnmpPort.
    CMenuItem::Store().Set(dbo::brenEthernetMode, on ? kServiceDhcp : kServiceStatic, kDbNotify);
    CMenuItem::Store().Set(dbo::brenHostIPPort, on ? kModemPort : kSnmpPort, kDbNotify);
    // The reset is requested last, after the bit, mode and port are stored.
    CMenuItem::Store().Set(dbo::dmsSWReset, 1, kDbNotify);
}
