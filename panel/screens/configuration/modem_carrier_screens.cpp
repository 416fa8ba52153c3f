/*
 * Collects a carrier's account texts for the modem activation and writes them to the store for the
 * modem task. Each carrier screen passes its labels to CLCD_ModemCarrier, which builds one
 * single-row text item per label over its own buffer. Init empties the buffers each time the
 * screen is entered. Commit calls the carrier's Store to write the texts, then flags the
 * activation screen so its next entry starts activating instead of detecting.
 */
#include "panel/screens/configuration/modem_carrier_screens.h"

#include <cstdio>
#include <cstring>

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/screens/configuration/modem_activation.h"
#include "store/object_ids.h"

namespace {

// One class descriptor per carrier screen type. Its factory ignores both arguments and builds the
// screen with the menu id fixed in its constructor.
template <class Screen>
const MenuClassDescriptor kModemCarrierScreensClass{
    Screen::kClassType, 0, 0, [](int, uint32_t) -> CMenuItem* { return new Screen; }};

// Runs once during static initialisation and registers all three carrier screens with the class
// factory.
[[maybe_unused]] const bool kModemCarrierScreensRegistered = [] {
    class_factory::Register(&kModemCarrierScreensClass<CLCD_ModemActivation_Verizon>);
    class_factory::Register(&kModemCarrierScreensClass<CLCD_ModemActivation_ATT>);
    class_factory::Register(&kModemCarrierScreensClass<CLCD_ModemActivation_Sprint>);
    return true;
}();

const char* const kVerizon[] = {"MDN", "MSID"};
const char* const kAtt[] = {"APN", "USER ID", "USER PASSWORD"};
const char* const kSprint[] = {"MSL", "MDN", "MSID"};

}  // namespace

// count is clamped to kMaxTexts, so items_ and texts_ are never indexed past their three slots.
// labels must hold at least count_ entries.
CLCD_ModemCarrier::CLCD_ModemCarrier(int id, const char* const* labels, uint32_t count)
    : CLCD_SimpleWizardBase(id), count_(count < kMaxTexts ? count : kMaxTexts) {
    for (uint32_t i = 0; i < count_; ++i) {
        WizardItem& item = items_[i];
        item.type = WizardItem::kText;
        item.title = {"MODEM CONFIGURATION", nullptr};
        item.label = {labels[i], nullptr};
        item.footer = {"PRESS ENTER TO SAVE", nullptr};
        item.buffer = texts_[i];
        item.width = kTextSize;
        item.rows = 1;
        AddItem(&item);
    }
}

void CLCD_ModemCarrier::Init(PanelHost* manager) {
    // The buffers are cleared after the base Init, so every entry starts with empty texts rather
    // than those typed last time.
    CLCD_SimpleWizardBase::Init(manager);
    for (auto& text : texts_) {
        text[0] = '\0';
    }
}

void CLCD_ModemCarrier::Write(const DbObject& object, const char* text) {
    CMenuItem::Store().SetText(object, text, uint32_t(std::strlen(text)), kDbNotify);
}

void CLCD_ModemCarrier::Commit(PanelHost* manager) {
    // Store runs before the activation screen is flagged. If menu kMenuId is missing or is not a
    // CLCD_ModemActivation, the texts are still written, but no activation starts on return.
    Store();
    if (auto* activation =
            dynamic_cast<CLCD_ModemActivation*>(manager->FindMenu(CLCD_ModemActivation::kMenuId))) {
        activation->SetPendingEntryState(CLCD_ModemActivation::kActivating);
    }
}

CLCD_ModemActivation_Verizon::CLCD_ModemActivation_Verizon()
    : CLCD_ModemCarrier(205, kVerizon, 2) {}

void CLCD_ModemActivation_Verizon::Store() {
    // The MSL object always gets the fixed kMsl here. The two typed texts go to MDN and MSID in
    // the order of the kVerizon labels.
    Write(dbo::modemMsl, kMsl);
    Write(dbo::modemMdn, texts_[0]);
    Write(dbo::modemMsid, texts_[1]);
}

CLCD_ModemActivation_ATT::CLCD_ModemActivation_ATT() : CLCD_ModemCarrier(206, kAtt, 3) {}

// The modem's commands take each text with a carriage return.
void CLCD_ModemActivation_ATT::Store() {
    // Follows the label order of kAtt: APN, user id, password.
    const DbObject* objects[] = {&dbo::modemApn, &dbo::modemUserId, &dbo::modemPassword};
    for (uint32_t i = 0; i < 3; ++i) {
        char text[kTextSize + 1];
        std::snprintf(text, sizeof text, "%s\r", texts_[i]);
        Write(*objects[i], text);
    }
}

CLCD_ModemActivation_Sprint::CLCD_ModemActivation_Sprint() : CLCD_ModemCarrier(207, kSprint, 3) {}

void CLCD_ModemActivation_Sprint::Store() {
    // Sprint's three typed texts map, in label order, to MSL, MDN and MSID.
    Write(dbo::modemMsl, texts_[0]);
    Write(dbo::modemMdn, texts_[1]);
    Write(dbo::modemMsid, texts_[2]);
}
