// The panel manager's input decoder: bytes from the panel and from the remote panel, each
// source with its own decoder state, keyboard translator and tunnel decoder.
#include <cstdio>

#include "ntcip/send_trap.h"
#include "panel/framework/keypad_table.h"
#include "panel/lcd_manager.h"
#include "platform/monitor/mon.h"
#include "store/object_ids.h"

namespace {

constexpr int kEscapeByte = 0xFF;
constexpr int kKeyboardEnd = 0xED;
constexpr int kKeypadRightKey = 12;
constexpr uint32_t kPanelModuleRow = 3;  // "CONTROL PANEL" in the module table
constexpr uint32_t kTrapLocalPortOn = 6;
constexpr uint32_t kTrapLocalPortOff = 7;

// Screens of the global function keys.
struct GlobalKey {
    uint16_t code;
    int menuId;
};
constexpr GlobalKey kGlobalKeys[] = {
    {key::kF2, 22}, {key::kF3, 27},  {key::kF6, 25},  {key::kF7, 36}, {key::kF8, 44},
    {key::kF9, 4},  {key::kF10, 45}, {key::kF11, 21}, {key::kF12, 3},
};

void WriteText(const DbObject& object, uint32_t row, const char* text) {
    CMenuItem::Store().SetText(object, text, uint32_t(std::char_traits<char>::length(text)), 0,
                               row);
}

}  // namespace

// Each byte resets idlePasses_ and marks the manager as heard, then runs the decoder of its
// source; a source at or beyond kSources uses the panel's decoder. In idle, 0xFF starts a two-byte
// report and keypad codes 0..kKeypadKeys-1 are key presses; any other byte is ignored.
void CLCD_Manager::HandlePanelMessage(int value, Source source) {
    idlePasses_ = 0;
    state = kStateHeard;
    Input& input = inputs_[source < kSources ? source : kPanel];
    switch (input.state) {
        case kIdle:
            if (value == kEscapeByte) {
                input.state = kCommand;
            } else if (value >= 0 && value < kKeypadKeys) {
                Wake();
                KeypadKey(value);
            }
            break;
        case kCommand:
            // The state goes back to idle before PanelReport runs, because reports 0xB8 and 0xBD
            // set the next state themselves; in the other order their state would be overwritten.
            input.state = kIdle;
            PanelReport(value, input);
            break;
        case kTunnel:
            TunnelByte(value, input);
            break;
        // The one byte after report 0xBD sets the keyboard translator's state; the bytes after it
        // are scan codes until 0xED.
        case kKeyboardHeader:
            input.keyboard.SetStateByte(uint8_t(value));
            input.state = kKeyboard;
            break;
        case kKeyboard:
            KeyboardByte(value, input);
            break;
        // An unknown state recovers by dropping back to idle.
        default:
            input.state = kIdle;
            break;
    }
}

// Sets panel indicator 3 to 1, turns on the backlight only while backlightAllowed_ is nonzero, and
// restarts the auto-logout timer only while someone is logged in (loginLevel_ is not -1).
void CLCD_Manager::Wake() {
    ::SetPanelIndicator(3, 1);
    if (backlightAllowed_ != 0) {
        device_.BacklightOn(backlightLevel);
    }
    if (loginLevel_ != -1) {
        ReloadAutoLogout();
    }
}

// Reports 0xA0..0xAF carry a revision in the low nibble, so 0xA7 reports revision 7; codes not
// listed below are ignored.
void CLCD_Manager::PanelReport(int value, Input& input) {
    if (value >= 0xA0 && value <= 0xAF) {
        RevisionReport(uint8_t(value - 0xA0));
        return;
    }
    switch (value) {
        // Clears signMirrorPart and reloads resetCountdown_ with kResetPasses.
        case 0xB0:
            signMirrorPart = 0;
            resetCountdown_ = kResetPasses;
            break;
        case 0xB1:
            ::SetPanelIndicator(2, 1);
            LocalPortReport(false);
            break;
        case 0xB2:
            ::SetPanelIndicator(2, 2);
            LocalPortReport(true);
            break;
        case 0xB3:
            RequestRedraw(CMenuItem::kRedrawFull);
            EnterLocalMode();
            break;
        case 0xB4:
            RequestRedraw(CMenuItem::kRedrawFull);
            LeaveLocalMode();
            break;
        case 0xB5:
            Restart();
            break;
        case 0xB8:
            input.state = kTunnel;
            break;
        // Toggles the mode: in local or central-override mode it leaves local mode, in any other
        // mode it enters it.
        case 0xB9: {
            RequestRedraw(CMenuItem::kRedrawFull);
            const uint32_t mode = ControlMode();
            mode == kModeLocal || mode == kModeCentralOverride ? LeaveLocalMode()
                                                               : EnterLocalMode();
            break;
        }
        case 0xBD:
            input.state = kKeyboardHeader;
            break;
        default:
            break;
    }
}

// The restart button: the board's watchdog on, then restarts until the board goes.
void CLCD_Manager::Restart() {
    // A set restart hook replaces the board restart, and only then does this method return.
    if (hooks_.restart) {
        hooks_.restart();
        return;
    }
    mon_wdt_control(1);
    for (;;) {
        mon_restart(0);
    }
}

// A report while panelState_ is kStarting, 1, 7 or past kSplash is the first revision: it is
// stored, the module model and a two-wide version go to row 3, and the panel moves to
// kStartScreen. Any later report is the second revision and shows both numbers, so first 4 then 7
// gives "4/7".
void CLCD_Manager::RevisionReport(uint8_t revision) {
    char text[16];
    if (panelState_ == kStarting || panelState_ == 1 || panelState_ == 7 || panelState_ > kSplash) {
        firstRevision_ = revision;
        spare = revision;
        device_.SetFirstRevision(revision);
        WriteText(dbo::moduleModel, kPanelModuleRow, "PX40522 - CONTROL PANEL");
        std::snprintf(text, sizeof text, "%2d", int(revision));
        WriteText(dbo::moduleVersion, kPanelModuleRow, text);
        panelState_ = kStartScreen;
        return;
    }
    secondRevision_ = revision;
    secondRevisionKnown_ = true;
    device_.SetSecondRevision(revision);
    std::snprintf(text, sizeof text, "%d/%d", int(firstRevision_), int(revision));
    WriteText(dbo::moduleVersion, kPanelModuleRow, text);
}

// '2' until the first report; '1' after an "on" report (0xB2), '3' after an "off" (0xB1). A
// change between '1' and '3' is a trap.
void CLCD_Manager::LocalPortReport(bool on) {
    // The first report changes '2' to '1' or '3' and never sends a trap; a repeated report sends
    // none either.
    const uint8_t before = localPortState_;
    localPortState_ = on ? '1' : '3';
    if (on && before == '3') {
        ntcip_send_location_trap(kTrapLocalPortOn);
    } else if (!on && before == '1') {
        ntcip_send_location_trap(kTrapLocalPortOff);
    }
}

// False when there is no current screen; true only when the screen's HandleKey returns nonzero.
bool CLCD_Manager::OfferKey(KeyEvent* event) {
    return current_ != nullptr && current_->HandleKey(this, event) != 0;
}

// Multi-tap entry: a repeated key steps through its events, and a new key starts at its first
// event. With events {a,b,c}, the first press types a and EditText raises multiTapIndex to 1; the
// second sends b with the replace flag so it overwrites a; after c, index 3 is past the end and
// wraps to a.
void CLCD_Manager::KeypadKey(int k) {
    const std::span<const KeyEvent> events = KeypadEvents(k);
    KeyEvent event;
    if (k == lastKeypadKey_) {
        if (multiTapIndex >= events.size()) {
            multiTapIndex = 0;
        }
        event = events[multiTapIndex];
        event = KeypadKeyReplaces(k) ? KeyEvent(event | key::kReplaceFlag)
                                     : KeyEvent(event & ~key::kReplaceFlag);
    } else {
        if (k == kKeypadRightKey && keypadRight == 0) {
            // Only ends a multi-tap sequence.
            lastKeypadKey_ = kNoKeypadKey;
            return;
        }
        event = KeyEvent(events.front() & ~key::kReplaceFlag);
        multiTapIndex = 0;
    }
    lastKeypadKey_ = uint8_t(k);
    // EditText increments multiTapIndex when it types, so comparing against this copy shows
    // whether the screen typed the key.
    const uint8_t index = multiTapIndex;
    // An Escape the screen does not take returns to the parent screen (id 0) in resume mode.
    if (!OfferKey(&event) && key::Code(event) == key::kEscape) {
        GotoMenu(0, current_, true);
    }
    if (KeypadKeyReplaces(k) && multiTapIndex == index) {
        // Not typed (refused, or no text here): nothing to type over, so the next press of the
        // key starts a new character.
        lastKeypadKey_ = kNoKeypadKey;
    }
}

// ProcessScanCode returning 0 means no key is complete yet. Otherwise the multi-tap sequence ends
// and the translator's queue is drained until it is empty or a dispatch sets stop.
void CLCD_Manager::KeyboardByte(int value, Input& input) {
    if (value == kKeyboardEnd) {
        input.state = kIdle;
        return;
    }
    if (input.keyboard.ProcessScanCode(uint8_t(value)) == 0) {
        return;
    }
    lastKeypadKey_ = kNoKeypadKey;
    Wake();
    KeyEvent event = 0;
    bool stop = false;
    while (!stop && input.keyboard.PopKey(&event) == 1) {
        DispatchKeyboardEvent(event, &stop);
    }
}

// The current screen gets each key first. Ctrl+F1..F8 pass 0..7 to the arrowMessage hook, and a
// false result stops draining the queue; other Ctrl keys are dropped. Otherwise Escape returns to
// the parent, F4 starts a new message, and the first matching global key opens its menu.
void CLCD_Manager::DispatchKeyboardEvent(KeyEvent event, bool* stop) {
    if (OfferKey(&event)) {
        return;
    }
    const uint16_t code = key::Code(event);
    if (key::WithCtrl(event)) {
        if (code >= key::kF1 && code <= key::kF8 && hooks_.arrowMessage &&
            !hooks_.arrowMessage(*this, code - key::kF1)) {
            *stop = true;
        }
        return;
    }
    if (code == key::kEscape) {
        GotoMenu(0, current_, true);
    } else if (code == key::kF4) {
        if (hooks_.editNewMessage) {
            hooks_.editNewMessage(*this);
        }
    } else {
        for (const GlobalKey& global : kGlobalKeys) {
            if (global.code == code) {
                GotoMenu(global.menuId, current_);
                break;
            }
        }
    }
}

// A finished frame goes to the canFrame hook and ends the tunnel, and a dropped frame also returns
// to idle. kMore keeps the state, so later bytes still feed the tunnel decoder.
void CLCD_Manager::TunnelByte(int value, Input& input) {
    switch (input.tunnel.Byte(uint8_t(value))) {
        case TunnelDecoder::Step::kFrame: {
            const TunnelDecoder::Frame& frame = input.tunnel.Complete();
            if (hooks_.canFrame) {
                hooks_.canFrame(frame.identifier, frame.length, frame.data);
            }
            input.state = kIdle;
            break;
        }
        case TunnelDecoder::Step::kDropped:
            input.state = kIdle;
            break;
        case TunnelDecoder::Step::kMore:
            break;
    }
}
