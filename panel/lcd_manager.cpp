/*
 * Runs the front panel's manager, from construction and the factory entry through the periodic
 * service pass to login and control-mode changes. Create claims the panel port, builds the manager
 * and calls Init; Service does nothing until Init has set the created state. Each pass reads and
 * decodes input, advances the start-up state machine, draws the current screen and the edit-cursor
 * bar, and counts down the silent-panel and auto-logout timers. g_activityManager points at the
 * first-id manager that Create opened, so NotifyPanelActivity can reach it from any task; the
 * destructor clears it.
 */
#include "panel/lcd_manager.h"

#include <cstring>

#include "comm/port_table.h"
#include "ntcip/send_trap.h"
#include "runtime/debug_print.h"
#include "runtime/os_wrappers.h"
#include "store/object_ids.h"

namespace {

constexpr uint32_t kFrenchLanguage = 2;
constexpr uint32_t kAcLine = 4;
// Reload value of the icon 4 blink counter: one full blink takes nine passes (reload, then 7 to 4
// showing state 2, then 3 to 0 showing state 7).
constexpr uint8_t kBlinkStart = 8;
// Traps of the panel.
constexpr uint32_t kTrapLocalModeEntered = 14;
constexpr uint32_t kTrapLocalModeLeft = 13;
// Letters: word 2, first parameter 2 starts icon 4 blinking, 3 or 4 stops it.
constexpr uint16_t kLetterWordPanel = 2;

// The manager communication activity is marked on (manager 70).
CLCD_Manager* g_activityManager = nullptr;

}  // namespace

// The remote-panel hook is called only here, and a mirror exists only when it returned a channel.
// The language is chosen before the screens are built. current_ starts at start_ even when
// CommonMenuInit reports missing screens, which is only logged.
CLCD_Manager::CLCD_Manager(uint16_t id, PanelManagerHooks hooks,
                           std::span<const MenuBuildRow> menus)
    : CLCD_ManagerBase(kClassCode, id), hooks_(std::move(hooks)) {
    if (hooks_.remotePanel) {
        remote_ = hooks_.remotePanel();
    }
    if (remote_ != nullptr) {
        mirror_ = std::make_unique<RemoteMirror>(*remote_);
    }
    if (id == kFirstId) {
        ResetPanelIndicators();
    }
    SelectLanguage();
    build_menus(menus.data(), menus.size());
    if (CommonMenuInit() != 0) {
        DebugPrint("common menu init failed\n");
    }
    current_ = start_;
}

// The global pointer is cleared first so that NotifyPanelActivity never reaches a destroyed
// manager; the screens built by build_menus are owned and deleted here.
CLCD_Manager::~CLCD_Manager() {
    if (g_activityManager == this) {
        g_activityManager = nullptr;
    }
    for (size_t i = 0; i < screenCount_; ++i) {
        delete screens_[i];
    }
}

void CLCD_Manager::SelectLanguage() {
    const bool french = hooks_.language && hooks_.language() == kFrenchLanguage;
    french_ = french ? 1 : 0;
    for (Input& input : inputs_) {
        input.keyboard.SetLayout(french ? CKeyboardLayout::kFrca : CKeyboardLayout::kEnus);
    }
}

// The layout is applied again from french_, so an input reset for a new connection keeps the
// panel's language.
void CLCD_Manager::ResetInput(Input& input) {
    input = Input{};
    input.keyboard.SetLayout(french_ != 0 ? CKeyboardLayout::kFrca : CKeyboardLayout::kEnus);
}

// A peer index beyond the table gives kSources, which ReadInputs treats as no source. A changed
// serial in the same place resets that source's decoder, so a new connection never continues a
// previous one's half-decoded sequence.
CLCD_Manager::Source CLCD_Manager::RemoteSource(const ByteChannel::Peer& from) {
    if (from.index >= ByteChannel::kMaxPeers) {
        return kSources;
    }
    Input& input = inputs_[kRemote + from.index];
    if (remoteSerials_[from.index] != from.serial) {
        remoteSerials_[from.index] = from.serial;
        ResetInput(input);
    }
    return Source(kRemote + from.index);
}

CLCD_Manager* CLCD_Manager::Create(const pl_list_entry& entry, PanelManagerHooks hooks,
                                   std::span<const MenuBuildRow> menus) {
    // Only a claim this call obtains is given back on failure: another manager may hold it.
    const bool claimedBefore = (PortClaimMask() & (1u << kPanelPort)) != 0;
    const CommChannel* channel = AttainPortDriver(kPanelPort);
    // True only when this call moved the port from unclaimed to claimed, so a failure never
    // releases a claim another manager holds.
    const bool obtained = !claimedBefore && (PortClaimMask() & (1u << kPanelPort)) != 0;
    auto* manager = new CLCD_Manager(entry.id, std::move(hooks), menus);
    manager->pollDivider = 1;
    manager->pollCounter = 0;
    manager->listSlot = entry.slot;
    // A missing channel and a failed Init both end in deletion and a null result; only the
    // first-id manager becomes the activity target.
    if (channel != nullptr && manager->Init(channel->serial) == 1) {
        manager->portClaimed_ = true;
        manager->SetEnabled(1);
        if (entry.id == kFirstId) {
            g_activityManager = manager;
        }
        return manager;
    }
    delete manager;
    if (obtained) {
        ReleasePortDriver(kPanelPort);
    }
    return nullptr;
}

int CLCD_Manager::Init(CSerialDriver* port) {
    port_ = port;
    if (device_.Open(port, this) != CLCD::kOpenReady) {
        state = kStateInitFailed;
        return 0;
    }
    // A failed mutex is only logged: Init still returns 1, DisplayMutex then returns null and
    // LeaveLocalMode skips the locking.
    const OsStatus status = os_mutex_create(&displayMutex_, "LCDDisplayDriver Mutex", TX_INHERIT);
    if (status != OS_SUCCESS) {
        DebugPrint("CLCD_Manager::Init: error creating lcd display driver mutex:%d\n", int(status));
    } else {
        displayMutexReady_ = true;
    }
    state = kStateCreated;
    return 1;
}

const char* CLCD_Manager::PanelNameOf(uint16_t id) {
    // Any id other than 70 or 71 has no name, and any unknown or null name maps to 0.
    return id == kFirstId ? "LCD01" : id == kSecondId ? "LCD02" : nullptr;
}

uint16_t CLCD_Manager::PanelIdOf(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    return std::strcmp(name, "LCD01") == 0   ? kFirstId
           : std::strcmp(name, "LCD02") == 0 ? kSecondId
                                             : 0;
}

uint32_t CLCD_Manager::ControlMode() const {
    return CMenuItem::Store().Get(dbo::dmsControlMode);
}

// The panel's own switch: the rule for a central system's writes does not apply.
void CLCD_Manager::SetControlMode(uint32_t mode) {
    CMenuItem::Store().Set(dbo::dmsControlMode, mode, kDbNotify | kDbSkipValidation);
}

void CLCD_Manager::ReloadAutoLogout() {
    // The timeout counts passes at two passes per second, so a 300-second timeout gives 600
    // passes.
    autoLogout_ = 2 * CMenuItem::Store().Get(dbo::fdotPanelTimeout);
}

void CLCD_Manager::SetPanelIndicator(int indicator, int state) {
    ::SetPanelIndicator(indicator, state);
}

// The service pass

void CLCD_Manager::Service() {
    // This also stops a manager whose Init failed, since that state (1) is below created (2).
    if (state < kStateCreated) {
        DebugPrint("exit state < created\n");
        return;
    }
    ReadInputs();
    if (injectedKey != 0) {
        injectedKey = 0;
        HandlePanelMessage(0, kPanel);
    }
    // The counter climbs to refreshPeriod before a redraw, so a period of 2 redraws every third
    // pass.
    if (refreshPeriod != 0) {
        if (refreshCounter_ < refreshPeriod) {
            ++refreshCounter_;
        } else {
            RequestRedraw(CMenuItem::kRedrawPartial);
            refreshCounter_ = 0;
        }
    }
    StepIcon4();
    StepPanelState();
    // The backlight is switched off once, on the first pass after it stops being allowed, not on
    // every pass.
    if (backlightAllowed_ != 0) {
        backlightOnNoted_ = 1;
    } else if (backlightOnNoted_ != 0) {
        device_.BacklightOff();
        backlightOnNoted_ = 0;
    }
    if (activitySeen_ != 0) {
        activitySeen_ = 0;
        device_.ShowActivity();
        ::SetPanelIndicator(6, 1);
    }
    device_.Poll();
    icons_.Update(device_, statusIconSet, device_.IconsInvalid() != 0);
    device_.ClearIconsInvalid();
    if (++periodicCounter_ >= kPeriodicProbePasses) {
        periodicCounter_ = 0;
        device_.PeriodicProbe();
    }
    // The count stops at 61, so the warning and the silent state come once, on the sixty-first
    // pass.
    if (idlePasses_ < kSilentPasses) {
        ++idlePasses_;
    } else if (idlePasses_ == kSilentPasses) {
        DebugPrintLevel1("Warning: Comm Timeout %d\n", int(peripheralId));
        ++idlePasses_;
        state = kStateSilent;
    }
    // The short-circuit keeps a zero timer from being decremented: nothing happens while logged
    // out or with the timer off.
    if (loginLevel_ != -1 && autoLogout_ != 0 && --autoLogout_ == 0) {
        Logout();
    }
    // What this pass queued for the remote panel goes now, not a pass later.
    if (remoteOpen_ != 0) {
        remote_->Flush();
    }
    os_thread_sleep(1);
}

void CLCD_Manager::ReadInputs() {
    // Only the low byte of each port value is decoded.
    if (port_ != nullptr) {
        uint32_t value = 0;
        while (port_->GetChar(&value) == 1) {
            HandlePanelMessage(int(value & 0xFF), kPanel);
        }
    }
    if (remoteOpen_ != 0) {
        // The flush comes before the redraw request, so whatever a waiting peer receives starts
        // with the following full redraw's screen clear.
        remote_->Flush();
        // A remote panel that is new, or lost bytes and can take more, gets a whole picture: it
        // follows from the screen clear on (until then its keys are not read).
        if (remote_->PeerWaits()) {
            RequestRedraw(CMenuItem::kRedrawFull);
        }
        uint8_t byte = 0;
        ByteChannel::Peer from;
        while (remote_->GetChar(&byte, &from) == 1) {
            const Source source = RemoteSource(from);
            if (source < kSources) {
                HandlePanelMessage(byte, source);
            }
        }
    }
}

// Blinking off: icon 4 shows 1 on AC line power, 2 otherwise. Blinking: the counter runs 8 down to
// 0, setting state 2 at 4 and 7 at 0, then reloads on the next pass.
void CLCD_Manager::StepIcon4() {
    if (icon4Blinking_ == 0) {
        ::SetPanelIndicator(4, CMenuItem::Store().Get(dbo::powerSource) == kAcLine ? 1 : 2);
        icon4BlinkCounter_ = 0;
        return;
    }
    if (icon4BlinkCounter_ == 0) {
        icon4BlinkCounter_ = kBlinkStart;
        return;
    }
    --icon4BlinkCounter_;
    if (icon4BlinkCounter_ == 4) {
        ::SetPanelIndicator(4, 2);
    } else if (icon4BlinkCounter_ == 0) {
        ::SetPanelIndicator(4, 7);
    }
}

// The default case covers kStarting and any unlisted value. The post-increment advances on the
// pass where the counter reads 3, the fourth pass after counters 0, 1 and 2.
void CLCD_Manager::StepPanelState() {
    switch (panelState_) {
        case kStartScreen:
            device_.RevisionProbe();
            device_.PeriodicProbe();
            ControlMode() == kModeLocal ? device_.LocalModeOn() : device_.LocalModeOff();
            if (current_ != nullptr) {
                current_->Init(this);
                current_->OnEnter(this);
                current_->Draw(this, &device_, CMenuItem::kRedrawFull);
            }
            ::SetPanelIndicator(4, 1);
            panelState_ = kAfterStart;
            break;
        case kAfterStart:
            panelState_ = kSplash;
            break;
        case kSplash:
            // Three splash passes redraw nothing new; then the status screen becomes current if it
            // exists, and otherwise the current screen stays.
            if (splashPasses_ != 0) {
                if (current_ != nullptr) {
                    current_->Draw(this, &device_, CMenuItem::kRedrawNone);
                }
                --splashPasses_;
                break;
            }
            if (CMenuItem* status = FindMenu(kStatusScreenId)) {
                current_ = status;
            }
            if (current_ != nullptr) {
                current_->Init(this);
                current_->OnEnter(this);
            }
            device_.ClearScreen();
            if (current_ != nullptr) {
                current_->Draw(this, &device_, CMenuItem::kRedrawFull);
            }
            panelState_ = kRunning;
            break;
        case kRunning:
            Running();
            break;
        case kResetting:
            ResetCountdown();
            break;
        case kModeChanged: {
            refresh_ = 0;
            const uint32_t mode = ControlMode();
            // A central or central-override mode ends the panel session; the local mode keeps the
            // login.
            if (mode == kModeCentral || mode == kModeCentralOverride) {
                Logout();
            }
            panelState_ = kRunning;
            break;
        }
        default:
            device_.StartProbe();
            if (startPassCounter_++ >= 3) {
                panelState_ = kStartScreen;
            }
            break;
    }
}

void CLCD_Manager::Running() {
    // A pending reset countdown takes over from drawing; ResetCountdown then runs once per pass.
    if (resetCountdown_ != 0) {
        panelState_ = kResetting;
        return;
    }
    if (!secondRevisionKnown_ && ++revisionProbeCounter_ >= kRevisionProbePasses) {
        revisionProbeCounter_ = 0;
        device_.RevisionProbe();
    }
    // The mode change is handled on the next pass; this pass still draws.
    if (refresh_ != 0) {
        panelState_ = kModeChanged;
    }
    const uint8_t level = redrawLevel_;
    if (level == CMenuItem::kRedrawFull) {
        device_.ClearScreen();
    }
    if (current_ != nullptr) {
        current_->Draw(this, &device_, level);
    }
    if (level == CMenuItem::kRedrawFull && editCursorShown_ != 0) {
        // Changing the drawn column makes UpdateEditCursor's position test fail, so the bar erased
        // by the clear is drawn again.
        --drawnColumn_;  // the cleared bar is drawn again
    }
    redrawLevel_ = CMenuItem::kRedrawNone;
    UpdateEditCursor();
}

// Called only while the countdown is non-zero: 20 passes after the reset command, the session ends
// and start-up begins again from the start screen.
void CLCD_Manager::ResetCountdown() {
    if (--resetCountdown_ != 0) {
        return;
    }
    Logout();
    current_ = start_;
    startPassCounter_ = 0;
    panelState_ = kStarting;
}

void CLCD_Manager::UpdateEditCursor() {
    // Nothing is drawn when no bar is shown or drawn, or when the shown bar is already drawn at
    // the same cell.
    if ((editCursorShown_ == 0 && editCursorDrawn_ == 0) ||
        (editCursorShown_ == editCursorDrawn_ && editCursorRow_ == drawnRow_ &&
         editCursorColumn_ == drawnColumn_)) {
        return;
    }
    // The bar: six pixels under the text cell, on the cell row's last pixel row and the next
    // row's first; coordinates are bytes.
    const auto bar = [this](uint8_t colour, int32_t row, int32_t column) {
        // Row 2, column 3 fills x 12 to 17 and y 15 to 16.
        device_.FillRectangle(colour, uint8_t(column * 6 - 6), uint8_t(row * 8 - 1),
                              uint8_t(column * 6 - 1), uint8_t(row * 8));
    };
    // The old bar is erased before the new one is drawn, so moving the cursor never leaves two
    // bars.
    bar(0, drawnRow_, drawnColumn_);
    if (editCursorShown_ != 0) {
        bar(0xFF, editCursorRow_, editCursorColumn_);
        drawnRow_ = editCursorRow_;
        drawnColumn_ = editCursorColumn_;
    }
    editCursorDrawn_ = editCursorShown_;
}

// Letters, login and control mode

void CLCD_Manager::OnPeripheralMessage(const letter_s& letter) {
    // Only the low 16 bits of the first parameter count; other values leave icon 4 as it is. The
    // letter still goes to the current screen.
    if (letter.word == kLetterWordPanel) {
        const uint16_t what = uint16_t(letter.param1 & 0xFFFF);
        if (what == 2) {
            icon4Blinking_ = 1;
            icon4BlinkCounter_ = kBlinkStart;
        } else if (what == 3 || what == 4) {
            icon4Blinking_ = 0;
        }
    }
    if (current_ != nullptr) {
        current_->OnPanelMessage(letter);
    }
}

int CLCD_Manager::ApplyLogin(int level) {
    // A negative level is refused with 0 and leaves the login as it was.
    if (level < 0) {
        return 0;
    }
    loginLevel_ = level;
    if (level == 2) {
        rights_ = 0xF80000;
    } else if (level >= 4) {
        // Level 5 reads row 1 of the community access mask; a level past the table's rows gets no
        // rights. Levels 0, 1 and 3 get every right.
        const uint32_t user = uint32_t(level - 4);
        rights_ = user < dbo::communityNameAccessMask.rows
                      ? CMenuItem::Store().Get(dbo::communityNameAccessMask, user)
                      : 0;
    } else {
        rights_ = 0xFFFFFFFF;
    }
    ReloadAutoLogout();
    GotoMenu(kMainMenuId, FindMenu(kStatusScreenId));
    device_.LocalModeOn();
    return 1;
}

void CLCD_Manager::Logout() {
    loginLevel_ = -1;
    rights_ = 0;
    autoLogout_ = 0;
    // A central-override mode survives logout; every other mode becomes central.
    if (ControlMode() != kModeCentralOverride) {
        SetControlMode(kModeCentral);
    }
    GotoMenu(kStatusScreenId, current_);
    device_.LocalModeOff();
}

void CLCD_Manager::EnterLocalMode() {
    // The trap goes first, then the backlight and panel mode, and the control mode is written
    // last.
    ntcip_send_location_trap(kTrapLocalModeEntered);
    if (backlightAllowed_ != 0) {
        device_.BacklightOn(backlightLevel);
    }
    device_.LocalModeOn();
    ReloadAutoLogout();
    SetControlMode(kModeLocal);
}

void CLCD_Manager::LeaveLocalMode() {
    // The display task reads signMirrorPart through MirrorPart, so the clearing is done under the
    // display mutex when it exists.
    if (displayMutexReady_) {
        os_mutex_get(&displayMutex_, TX_WAIT_FOREVER);
    }
    signMirrorPart = 0;
    if (displayMutexReady_) {
        os_mutex_put(&displayMutex_);
    }
    if (backlightAllowed_ != 0) {
        device_.BacklightOn(backlightLevel);
    }
    device_.LocalModeOff();
    SetControlMode(kModeCentral);
    ntcip_send_location_trap(kTrapLocalModeLeft);
    // Logout comes last, after the mode is already central, so it never overrides that mode.
    Logout();
}

void CLCD_Manager::OpenRemotePanel() {
    // A remote panel opens only once, and only with feature bit 0x10. A failed Open leaves it
    // closed, so a later call tries again.
    if (remoteOpen_ != 0 ||
        (CMenuItem::Store().Get(dbo::brenFeatureSet) & kRemotePanelFeature) == 0) {
        return;
    }
    if (remote_ != nullptr && remote_->Open()) {
        // With the mirror attached, everything the device sends also goes to the remote channel.
        device_.AttachMirror(mirror_.get());
        remoteOpen_ = 1;
    }
}

void NotifyPanelActivity() {
    // Without an opened first-id manager, the activity is dropped.
    if (g_activityManager != nullptr) {
        g_activityManager->MarkActivity();
    }
}
