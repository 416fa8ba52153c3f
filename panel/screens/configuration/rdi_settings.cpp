/*
 * Edits the radio link's logical id, ACK2 time-out and retry count as three number pages in that
 * order. Init loads the stored objects into the items. Commit writes all three with notify and
 * passes the stored values, together with the central system's address, to the running link. The
 * list row shows the three stored numbers separated by commas.
 */
#include "panel/screens/configuration/rdi_settings.h"

#include "panel/framework/class_factory.h"
#include "panel/link/lcd.h"
#include "panel/screens/configuration/config_sources.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kRdiSettingsClass{
    CLCD_RDISettings::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_RDISettings; }};
[[maybe_unused]] const uint32_t kRdiSettingsRegistered =
    class_factory::Register(&kRdiSettingsClass);

// Fills the shared texts of one page. Only the footer has a French text, so the title and label
// have none.
void SetUp(WizardItem& item, const char* title, const char* label, const char* restriction) {
    item.title = {title, nullptr};
    item.label = {label, nullptr};
    item.restriction = restriction;
    item.footer = {"PRESS ENTER TO SAVE", "APPUYER SUR ENTER POUR ENREGISTRER"};
}

}  // namespace

CLCD_RDISettings::CLCD_RDISettings() : CLCD_SimpleWizardBase(kMenuId) {
    SetUp(logicalIdItem, "LOGICAL ID", "ID", "<65536");
    SetUp(ack2Item, "ACK2 TIMEOUT", "MILLISECONDS", "<65536");
    SetUp(retriesItem, "NUMBER OF RETRIES", "COUNT", "<5");
    // The AddItem order sets the page order: logical id, ACK2 time-out, retries.
    AddItem(&logicalIdItem);
    AddItem(&ack2Item);
    AddItem(&retriesItem);
}

void CLCD_RDISettings::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    // Loaded after the base Init, so each entry opens with the stored values rather than earlier
    // edits.
    logicalIdItem.value = CMenuItem::Store().Get(dbo::brenRdiLogicalId);
    ack2Item.value = CMenuItem::Store().Get(dbo::brenRdiAck2Timeout);
    retriesItem.value = CMenuItem::Store().Get(dbo::brenRdiRetries);
}

void CLCD_RDISettings::Commit(PanelHost* /*manager*/) {
    CMenuItem::Store().Set(dbo::brenRdiLogicalId, logicalIdItem.value, kDbNotify);
    CMenuItem::Store().Set(dbo::brenRdiAck2Timeout, ack2Item.value, kDbNotify);
    CMenuItem::Store().Set(dbo::brenRdiRetries, retriesItem.value, kDbNotify);
    // The link receives values read back from the store after the writes. The argument order is
    // time-out, retries, central address, then logical id.
    ConfigSources().SetRdiParameters(CMenuItem::Store().Get(dbo::brenRdiAck2Timeout),
                                     CMenuItem::Store().Get(dbo::brenRdiRetries),
                                     CMenuItem::Store().Get(dbo::brenRemoteIPAddress),
                                     CMenuItem::Store().Get(dbo::brenRdiLogicalId));
}

void CLCD_RDISettings::DrawInList(PanelHost* /*manager*/, CLCD* device, int row,
                                  int justification) {
    // For example, id 7, time-out 500 and 3 retries print as "7,500,3 ".
    device->PrintLine(row, justification, "%d,%d,%d ",
                      int(CMenuItem::Store().Get(dbo::brenRdiLogicalId)),
                      int(CMenuItem::Store().Get(dbo::brenRdiAck2Timeout)),
                      int(CMenuItem::Store().Get(dbo::brenRdiRetries)));
}
