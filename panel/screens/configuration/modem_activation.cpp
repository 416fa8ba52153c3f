/*
 * Drives modem detection and activation through a modem task. It sets request flags in the task's
 * event group and polls result flags each time the screen draws. The screen is a small state
 * machine: OnEnter and keys post requests, and TakeResults turns result flags into a new state
 * during Draw. HandleKey acts on the state the user last saw, held in drawnState_. When
 * pendingState_ is set before entry, the screen resumes that state and posts the activation
 * request instead of detection.
 */
#include "panel/screens/configuration/modem_activation.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "panel/screens/configuration/config_sources.h"
#include "platform/kernel/tx_api.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kModemActivationClass{
    CLCD_ModemActivation::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_ModemActivation; }};
[[maybe_unused]] const uint32_t kModemActivationRegistered =
    class_factory::Register(&kModemActivationClass);

// Requests to the modem task and its results, with the state each result leads to, in the
// order they are taken (a later one wins).
constexpr ULONG kDetect = 0x1;
constexpr ULONG kActivate = 0x8;
struct ResultBit {
    ULONG bit;
    uint8_t state;
};
// Each result bit maps to the state it leads to. TakeResults checks them in this order, so when
// several arrive together the last in the table wins, for example success over detected.
constexpr ResultBit kResults[] = {
    {0x4, CLCD_ModemActivation::kDetected},       {0x10, CLCD_ModemActivation::kWeakSignal},
    {0x2, CLCD_ModemActivation::kNoModem},        {0x40, CLCD_ModemActivation::kTimedOut},
    {0x100, CLCD_ModemActivation::kNotSupported}, {0x200, CLCD_ModemActivation::kRefused},
    {0x20, CLCD_ModemActivation::kSuccess},
};

// Four frames shown in turn after the progress text, one per draw pass.
const char* const kSpinner[] = {"   ", ".  ", ".. ", "..."};

// The carrier screens by carrier index.
int CarrierScreen(uint8_t carrier) {
    switch (carrier) {
        case 1:
            return 205;  // Verizon
        case 2:
            return 207;  // Sprint
        case 6:
            return 206;  // AT&T
        // Any other carrier index has no screen, and HandleKey reports it as not supported.
        default:
            return 0;
    }
}

}  // namespace

CLCD_ModemActivation::CLCD_ModemActivation() : CMenuItem(kMenuId) {}

bool CLCD_ModemActivation::IsAvailable(PanelHost* manager) {
    // Shown only when the base class allows it and the feature set has the modem bit.
    return CMenuItem::IsAvailable(manager) &&
           (CMenuItem::Store().Get(dbo::brenFeatureSet) & kModemFeature) != 0;
}

void CLCD_ModemActivation::Post(uint32_t request) {
    TX_EVENT_FLAGS_GROUP* events = ConfigSources().ModemEvents();
    if (events == nullptr) {
        // No modem task to ask: nothing will answer.
        state_ = kNoModem;
        return;
    }
    // Flags are ORed in, so a request that is already pending simply stays set.
    tx_event_flags_set(events, request, TX_OR);
}

void CLCD_ModemActivation::OnEnter(PanelHost* manager) {
    CMenuItem::OnEnter(manager);
    // Each entry starts over from detection with a blank drawn state, so the first Draw treats
    // every row as changed.
    spinner_ = 0;
    state_ = kDetecting;
    drawnState_ = kNone;
    if (pendingState_ != kNone) {
        state_ = pendingState_;
        pendingState_ = kNone;
        Post(kActivate);
    } else {
        Post(kDetect);
    }
}

void CLCD_ModemActivation::TakeResults() {
    TX_EVENT_FLAGS_GROUP* events = ConfigSources().ModemEvents();
    if (events == nullptr) {
        return;
    }
    for (const ResultBit& result : kResults) {
        ULONG actual = 0;
        // Each bit is read and cleared without waiting; a bit that is not set leaves state_ alone.
        if (tx_event_flags_get(events, result.bit, TX_AND_CLEAR, &actual, TX_NO_WAIT) ==
            TX_SUCCESS) {
            state_ = result.state;
        }
    }
}

int CLCD_ModemActivation::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    // In the no-modem state only 1 (detect again) and 2 (exit) are taken.
    if (state_ == kNoModem) {
        if (k == '1') {
            state_ = kDetecting;
            Post(kDetect);
            manager->RequestRedraw(kRedrawFull);
            return 1;
        }
        if (k == '2') {
            manager->GotoMenu(0, this, true);
            return 1;
        }
        return 0;
    }
    // Any failure state in this range goes back to the detected menu on any key.
    if (state_ >= kTimedOut && state_ <= kRefused) {
        state_ = kDetected;
        manager->RequestRedraw(kRedrawFull);
        return 1;
    }
    if (state_ == kSuccess) {
        state_ = kAfterSuccess;
        manager->RequestRedraw(kRedrawFull);
        return 1;
    }
    // While a request is in progress, keys are swallowed so they cannot leave or repeat it.
    if (state_ == kDetecting || state_ == kActivating) {
        return 1;
    }
    // Menu keys are matched against the state last drawn, so a key pressed after a result arrives
    // but before it is shown still answers the menu on screen.
    if (drawnState_ == kDetected) {
        if (k == '1') {
            const int carrierScreen = CarrierScreen(ConfigSources().ModemIdentity().carrier);
            if (carrierScreen != 0) {
                manager->GotoMenu(carrierScreen, this, false);
            } else {
                // No screen for this carrier: the state becomes not supported, shown on the
                // redraw.
                state_ = kNotSupported;
            }
            manager->RequestRedraw(kRedrawFull);
            return 1;
        }
        if (k == '2') {
            manager->GotoMenu(0, this, true);
            return 1;
        }
    } else if (drawnState_ == kAfterSuccess && k == '1') {
        manager->GotoMenu(0, this, true);
        return 1;
    }
    return 0;
}

void CLCD_ModemActivation::DrawIdentity(PanelHost* manager, CLCD* device) {
    const bool french = manager->French();
    const PanelModemIdentity identity = ConfigSources().ModemIdentity();
    device->PrintLinePadded(2, CLCD::kLeft, "MODEM: %s", identity.model);
    device->PrintLinePadded(3, CLCD::kLeft, "ESN: %s", identity.esn);
    device->PrintLinePadded(4, CLCD::kLeft, french ? "RESEAU: %.9s" : "NETWORK: %.9s",
                            identity.carrierName);
    // The carrier name is cut to nine characters so the label and name, 18 columns at most, end
    // before the phone number placed at column 20 of the same row.
    device->PrintField(4, 20, CLCD::kLeft, french ? "TELEPHONE#: %s" : "PHONE#: %s",
                       identity.phone);
}

void CLCD_ModemActivation::DrawState(PanelHost* manager, CLCD* device) {
    const bool french = manager->French();
    const char* spinner = kSpinner[spinner_];
    const char* pressAnyKey =
        french ? "(APPUYEZ SUR UNE TOUCHE POUR CONTINUER)" : "(PRESS ANY KEY TO CONTINUE)";
    // Every failure shows its text on row 4 and the continue hint on row 6, and clears row 7.
    const auto result = [&](const char* text) {
        device->PrintLinePadded(4, CLCD::kCentred, "%s", text);
        device->PrintLinePadded(6, CLCD::kCentred, "%s", pressAnyKey);
        device->ClearLine(7);
    };
    switch (state_) {
        case kDetecting:
            device->PrintLinePadded(4, CLCD::kCentred,
                                    french ? "DETECTION DU MODEM%s" : "DETECTING MODEM%s", spinner);
            device->ClearLine(6);
            device->ClearLine(7);
            break;
        case kDetected:
            DrawIdentity(manager, device);
            device->PrintLinePadded(6, CLCD::kLeft, "%s",
                                    french ? "1) ACTIVER LE MODEM" : "1) ACTIVATE MODEM");
            device->PrintLinePadded(7, CLCD::kLeft, "%s", french ? "2) QUITTER" : "2) EXIT MENU");
            break;
        case kAfterSuccess:
            DrawIdentity(manager, device);
            device->PrintLinePadded(6, CLCD::kLeft, "%s", french ? "1) QUITTER" : "1) EXIT MENU");
            device->ClearLine(7);
            break;
        case kActivating:
            device->ClearLine(2);
            device->ClearLine(3);
            device->PrintLinePadded(4, CLCD::kCentred,
                                    french ? "ACTIVATION MODEM%s" : "ACTIVATING MODEM%s", spinner);
            device->PrintLinePadded(6, CLCD::kCentred, "%s",
                                    french ? "(CECI PEUT PRENDRE QUELQUES MINUTES)"
                                           : "(THIS MAY TAKE SEVERAL MINUTES)");
            device->ClearLine(7);
            break;
        case kSuccess:
            device->PrintLinePadded(4, CLCD::kCentred, "%s",
                                    french ? "ACTIVATION REUSSIE" : "SUCCESS");
            device->PrintLinePadded(
                6, CLCD::kCentred, "%s",
                french ? "(ETEINDRE ET RALLUMER LE PANNEAU" : "(PLEASE CYCLE SIGN POWER");
            device->PrintLinePadded(7, CLCD::kCentred, "%s",
                                    french ? "AVANT D'UTILISER LA COMM A DISTANCE)"
                                           : "BEFORE USING REMOTE COMMUNICATION)");
            break;
        case kNoModem:
            device->PrintLinePadded(4, CLCD::kCentred, "%s",
                                    french ? "AUCUN MODEM DETECTE" : "NO MODEM FOUND");
            device->PrintLinePadded(6, CLCD::kLeft, "%s",
                                    french ? "1) DETECTER MODEM" : "1) DETECT MODEM");
            device->PrintLinePadded(7, CLCD::kLeft, "%s", french ? "2) QUITTER" : "2) EXIT MENU");
            break;
        case kTimedOut:
            result(french ? "DELAI ECOULE" : "TIMED OUT");
            break;
        case kWeakSignal:
            result(french ? "INTENSITE DU SIGNAL INSUFFISANTE" : "INSUFFICENT SIGNAL STRENGTH");
            break;
        case kNotSupported:
            result(french ? "NON SUPPORTE" : "NOT SUPPORTED");
            break;
        case kRefused:
            result(french ? "COMMANDE OU DONNEES INVALIDES" : "INVALID COMMAND OR USER DATA");
            break;
        default:
            break;
    }
}

void CLCD_ModemActivation::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(manager->French()));
    }
    // Results are taken before drawing, so a state change shows on this same pass.
    TakeResults();
    // The spinner advances on every Draw and wraps after four frames: 3 becomes 0.
    spinner_ = uint8_t((spinner_ + 1) % 4);
    // The rows change with the state; the spinner's row every pass.
    if (level != kRedrawNone || state_ != drawnState_ || state_ == kDetecting ||
        state_ == kActivating) {
        // On a partial pass after a state change, rows 2 to 7 are cleared first so lines of the
        // old state, such as the identity, do not remain.
        if (state_ != drawnState_ && level == kRedrawNone) {
            for (int row = 2; row <= 7; ++row) {
                device->ClearLine(row);
            }
        }
        DrawState(manager, device);
    }
    // Recorded after drawing so HandleKey and the next pass compare against what is now on screen.
    drawnState_ = state_;
}
