#pragma once
// CLCD_Manager: runs the front panel. A peripheral (class 26; ids 70 "LCD01" and 71 "LCD02")
// that the peripheral task services twice a second, and the registry through which the panel's
// screens are built. It owns the panel device, the screens, the login state and rights, the
// PS/2 keyboard translator and the remote panel's channel (TCP 15002). The screens see it as
// their PanelHost, the display task's sign mirror as its SignMirrorPanel.
//
// Each service pass reads every byte from the panel and from the remote panel and decodes them
// (keypad keys, keyboard scan codes, panel reports, tunnelled CAN frames) with one decoder state
// per source, hands key events to the current screen, steps the panel's start-up states, draws
// the current screen at the requested redraw level, keeps the six status icons and the edit
// cursor up to date and watches two time-outs: a silent panel (60 passes) and automatic logout.
// The panel's local/remote switch moves the sign between local (panel) and central control,
// with traps 14 and 13; the panel's local-port reports send traps 6 and 7.
//
// Every connection of the remote panel gets all the manager sends to the panel from a cleared
// screen on: one that is new, or that lost bytes and can take more, is given a full redraw, and
// only the keys of a connection that gets the output are read.
//
// Panel states, one step per pass: 0 starting ('6' for four passes, or until the first revision
// report), 2 start screen, 3, 8 splash (three passes), 4 running, 5 panel reset (a 20-pass
// countdown after 0xFF 0xB0), 6 control mode changed (a central mode logs out).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "comm/drivers/byte_channel.h"
#include "comm/drivers/serial_driver.h"
#include "panel/framework/class_factory.h"
#include "panel/framework/key_event.h"
#include "panel/framework/keyboard_layout.h"
#include "panel/framework/menu_item.h"
#include "panel/framework/message_edit_record.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "panel/link/panel_device_owner.h"
#include "panel/link/panel_mirror.h"
#include "panel/link/sign_mirror_panel.h"
#include "panel/link/status_icons.h"
#include "panel/link/tunnel_decoder.h"
#include "panel/menu_build_table.h"
#include "peripherals/can_cp_panel.h"
#include "peripherals/lcd_manager_base.h"
#include "peripherals/pl_factory.h"
#include "platform/kernel/tx_api.h"

class CLCD_Manager;

// What the manager reaches beyond the panel: set by the wiring, recorded by tests.
struct PanelManagerHooks {
    // The panel language object (2 French, else English), read once at construction.
    std::function<uint32_t()> language;
    // Ctrl+F1..Ctrl+F8 not taken by a screen (key 0..7): the arrow message. False stops the
    // handling of the keys still queued.
    std::function<bool(CLCD_Manager& manager, int key)> arrowMessage;
    // F4 not taken by a screen: a new message in the editor.
    std::function<void(CLCD_Manager& manager)> editNewMessage;
    // A CAN frame tunnelled from the panel.
    std::function<void(uint32_t identifier, uint8_t length, const uint8_t* data)> canFrame;
    // The panel's restart button; empty: the board restarts (its watchdog on, then the
    // monitor's restart until the board goes).
    std::function<void()> restart;
    // The module type with the id (brenModuleID); empty: monochrome without pixel tests.
    std::function<PanelModuleKind(uint32_t moduleId)> moduleKind;
    // Percentage of the active flash journal in use; empty: 0.
    std::function<int()> flashUsagePercent;
    // The modem's signal text in the language; empty or false: no reading.
    std::function<bool(bool french, char* text, size_t capacity)> modemSignalText;
    // The last pixel test's failures and geometry; empty: none.
    std::function<PanelPixelTestView()> pixelTest;
    // The sign mirror's drawing flag (the display task's panel mirror driver); empty: never
    // drawing.
    std::function<bool()> mirrorDrawing;
    // The display's colour of the colour test pattern, and its present value; empty: no display.
    std::function<void(uint8_t red, uint8_t green, uint8_t blue)> setTestColour;
    std::function<void(uint8_t* red, uint8_t* green, uint8_t* blue)> testColour;
    // The remote panel's channel, made once for the manager; empty: no remote panel.
    std::function<std::unique_ptr<ByteChannel>()> remotePanel;
};

class CLCD_Manager : public CLCD_ManagerBase,
                     public PanelHost,
                     public SignMirrorPanel,
                     public class_factory,
                     public PanelDeviceOwner,
                     public CCanCpPanel {
public:
    static constexpr uint8_t kClassCode = 26;
    static constexpr uint16_t kFirstId = 70;
    static constexpr uint16_t kSecondId = 71;
    static constexpr uint32_t kPanelPort = 1;
    static constexpr size_t kMaxScreens = 205;
    static constexpr uint32_t kRemotePanelFeature = 0x10;

    // Peripheral states set here.
    static constexpr uint8_t kStateInitFailed = 1;
    static constexpr uint8_t kStateCreated = 2;
    static constexpr uint8_t kStateSilent = 3;
    static constexpr uint8_t kStateHeard = 6;

    enum PanelState : uint8_t {
        kStarting = 0,
        kStartScreen = 2,
        kAfterStart = 3,
        kRunning = 4,
        kResetting = 5,
        kModeChanged = 6,
        kSplash = 8,
    };

    // Input sources, each with its own decoder state: the panel, and each connection of the
    // remote panel (kRemote + its place).
    enum Source : uint8_t { kPanel = 0, kRemote = 1, kSources = kRemote + ByteChannel::kMaxPeers };

    static constexpr uint8_t kSilentPasses = 60;
    static constexpr uint8_t kResetPasses = 20;
    static constexpr uint8_t kRevisionProbePasses = 61;
    static constexpr uint8_t kPeriodicProbePasses = 30;
    static constexpr uint8_t kNoKeypadKey = 255;

    // Builds the screens of the table (the program's menu build table by default).
    CLCD_Manager(uint16_t id, PanelManagerHooks hooks = {},
                 std::span<const MenuBuildRow> menus = MenuBuildTable());
    ~CLCD_Manager() override;

    // The factory entry of class 26: claims port 1, builds and opens the manager; null (and
    // the claim it obtained released) when that fails.
    static CLCD_Manager* Create(const pl_list_entry& entry, PanelManagerHooks hooks = {},
                                std::span<const MenuBuildRow> menus = MenuBuildTable());
    // Opens the device on the port and creates the display mutex: 1, or 0 when the device could
    // not be opened.
    int Init(CSerialDriver* port);

    static const char* PanelNameOf(uint16_t id);
    static uint16_t PanelIdOf(const char* name);

    // CPeripheral.
    void HandleLetter(const letter_s& letter) override { OnPeripheralMessage(letter); }
    void Poll() override { Service(); }

    void Service();
    void OnPeripheralMessage(const letter_s& letter);
    // One value from a source (a byte, or a keypad key number).
    void HandlePanelMessage(int value, Source source = kPanel);

    // CLCD_ManagerBase.
    void OpenRemotePanel() override;
    void SetPanelIndicator(int indicator, int state) override;
    // The screens it names (72 to 75) are not in the menu tree: nothing to flag.
    void FlagMenusForRefresh() override {}
    void SetRefresh() override { refresh_ = 1; }
    void SetBacklightAllowed(uint8_t allowed) override { backlightAllowed_ = allowed; }
    bool French() const override { return french_ != 0; }
    void BeginBusy() override { device_.BeginBusy(); }
    void EndBusy() override { device_.EndBusy(); }
    void ClearScreen() override { device_.ClearScreen(); }
    void BacklightOn() override { device_.BacklightOn(1); }
    void BacklightOff() override { device_.BacklightOff(); }
    void LocalModeOff() override { device_.LocalModeOff(); }
    void PrintAt(int row, int column, const char* text) override {
        device_.PrintAt(row, column, "%s", text);
    }

    // SignMirrorPanel (Device and DisplayMutex as PanelHost).
    uint8_t MirrorPart() const override { return signMirrorPart; }

    // PanelDeviceOwner.
    uint8_t PanelResetCountdown() const override { return resetCountdown_; }
    void OnPanelWriteDropped() override { RequestRedraw(CMenuItem::kRedrawFull); }

    const PanelManagerHooks& Hooks() const { return hooks_; }

    // PanelHost: the readings, from the hooks (their defaults where a hook is empty).
    PanelModuleKind ModuleKind(uint32_t moduleId) const override {
        return hooks_.moduleKind ? hooks_.moduleKind(moduleId) : PanelModuleKind{};
    }
    int FlashUsagePercent() const override {
        return hooks_.flashUsagePercent ? hooks_.flashUsagePercent() : 0;
    }
    bool ModemSignalText(bool french, char* text, size_t capacity) const override {
        return hooks_.modemSignalText && hooks_.modemSignalText(french, text, capacity);
    }
    PanelPixelTestView PixelTest() const override {
        return hooks_.pixelTest ? hooks_.pixelTest() : PanelPixelTestView{};
    }
    void SetTestColour(uint8_t red, uint8_t green, uint8_t blue) override {
        if (hooks_.setTestColour) {
            hooks_.setTestColour(red, green, blue);
        }
    }
    void TestColour(uint8_t* red, uint8_t* green, uint8_t* blue) const override {
        if (hooks_.testColour) {
            hooks_.testColour(red, green, blue);
        }
    }

    // Login and control mode.
    int ApplyLogin(int level) override;
    void Logout() override;
    void EnterLocalMode();
    void LeaveLocalMode();

    // Screens: build, navigation, redraw.
    void build_menus(const MenuBuildRow* table, size_t rows);
    // 0 when every screen the tree names was found.
    int CommonMenuInit();
    CMenuItem* FindMenu(int id, CMenuItem* from = nullptr) const override;
    // 1 when a screen was entered.
    int GotoMenu(int id, CMenuItem* from, bool resume = false) override;
    void RequestRedraw(int level) override;
    void SetEditCursor(bool shown, int row, int column) override;
    // A negative row or column keeps the current one.
    void MoveEditCursor(int row, int column) override;

    // Entry and field services of the screens (1 when the key was used).
    int EditText(char* text, size_t capacity, const KeyEvent* event) override;
    int EditNumber(uint32_t* value, uint32_t maximum, const KeyEvent* event, bool wrap) override;
    void DrawNumber(int row, int column, int32_t value, int width, bool placeCursor) override;
    void DrawDecimal(int row, int column, int32_t integer, int integerDigits, int32_t fraction,
                     int fractionDigits, bool pointTyped, bool placeCursor) override;
    void DrawTextBox(int row, int column, const char* text, int width, int rows,
                     bool placeCursor) override;

    // State the screens read and set.
    CLCD& Device() override { return device_; }
    CMenuItem* CurrentScreen() const { return current_; }
    CMenuItem* StartScreen() const { return start_; }
    size_t ScreenCount() const { return screenCount_; }
    CMenuItem* Screen(size_t index) const {
        return index < screenCount_ ? screens_[index] : nullptr;
    }
    int LoginLevel() const override { return loginLevel_; }
    uint32_t Rights() const override { return rights_; }
    uint8_t RedrawLevel() const { return redrawLevel_; }
    uint8_t PanelStateNow() const { return panelState_; }
    uint8_t backlightLevel = 10;
    TX_MUTEX* DisplayMutex() override { return displayMutexReady_ ? &displayMutex_ : nullptr; }
    uint8_t FirstRevision() const override { return firstRevision_; }
    uint8_t SecondRevision() const override { return secondRevision_; }
    // The tunnel's view of the panel: busy while the sign mirror draws a frame on it; commands go
    // through the panel device.
    bool MirrorDrawing() const override { return hooks_.mirrorDrawing && hooks_.mirrorDrawing(); }
    uint32_t WriteCommand(const uint8_t* buffer, uint32_t length) override {
        return device_.WriteCommand(buffer, length);
    }
    uint32_t AutoLogoutPasses() const { return autoLogout_; }
    CKeyboardLayout& Keyboard(Source source = kPanel) { return inputs_[source].keyboard; }
    bool RemotePanelOpen() const { return remoteOpen_ != 0; }
    // The remote panel's channel (null without one).
    ByteChannel* RemoteChannel() { return remote_.get(); }
    uint8_t LastKeypadKey() const { return lastKeypadKey_; }
    uint8_t IdlePasses() const { return idlePasses_; }
    bool EditCursorShown() const { return editCursorShown_ != 0; }
    int EditCursorRow() const { return editCursorRow_; }
    int EditCursorColumn() const override { return editCursorColumn_; }
    // Communication activity: the next pass sends 'Y' and starts icon 6.
    void MarkActivity() { activitySeen_ = 1; }

    // Message services (lcd_manager_messages.cpp), on the peripheral task: status requests
    // sleep while the display task serves them.
    // No screen has it: EditNewMessage's target when every changeable message is in use.
    static constexpr int kNoFreeSlotId = 195;
    static constexpr uint32_t kPanelRequestSlot = 6;
    static constexpr uint32_t kLocalSourceMode = 2;
    static constexpr uint32_t kPanelOrigin = 2;
    static constexpr uint16_t kArrowMessageNumber = 500;
    static constexpr uint32_t kArrowSettleTicks = 20;
    // Writes the pending message as the panel's activation request (slot 6): 1 for a known
    // memory type, 0 otherwise (the request is written in every case).
    int ActivatePendingMessage(uint16_t duration) override;
    // 1 when the sign shows that message now (dmsMsgTableSource).
    int IsMessageRunning(uint32_t memoryType, uint32_t number) const override;
    // Stores the edit record into its changeable message: 1 saved and valid (then pending).
    int SaveEditedMessage() override;
    // The first free changeable message in the editor: 1, or 0 when none is free.
    int EditNewMessage();
    // Ctrl+F1..F8 (key 0..7): the arrow message in changeable 500, then the run options. False
    // when a status request failed: the keys still queued are not handled.
    bool RunArrowMessage(int key);

private:
    // The remote panel's channel as the device's mirror.
    class RemoteMirror : public PanelMirror {
    public:
        explicit RemoteMirror(ByteChannel& channel) : channel_(channel) {}
        int PutChar(uint8_t byte) override { return channel_.PutChar(byte); }
        void Resync() override { channel_.Resync(); }

    private:
        ByteChannel& channel_;
    };

    struct Input {
        uint8_t state = 0;
        CKeyboardLayout keyboard;
        TunnelDecoder tunnel;
    };
    // Input states.
    static constexpr uint8_t kIdle = 0;
    static constexpr uint8_t kCommand = 1;
    static constexpr uint8_t kTunnel = 5;
    static constexpr uint8_t kKeyboardHeader = 6;
    static constexpr uint8_t kKeyboard = 7;

    void SelectLanguage();
    // A fresh decoder state, keyboard and tunnel decoder.
    void ResetInput(Input& input);
    // The source of a remote connection's byte; a new connection in a place starts afresh.
    Source RemoteSource(const ByteChannel::Peer& from);
    uint32_t ControlMode() const;
    void SetControlMode(uint32_t mode);
    void ReloadAutoLogout();
    // A key: icon 3, the backlight, the auto-logout time again.
    void Wake();
    // The pass's steps.
    void ReadInputs();
    void StepIcon4();
    void StepPanelState();
    void Running();
    void ResetCountdown();
    void UpdateEditCursor();
    // The decoder's actions.
    void PanelReport(int value, Input& input);
    void RevisionReport(uint8_t revision);
    void LocalPortReport(bool on);
    void KeypadKey(int k);
    void KeyboardByte(int value, Input& input);
    void DispatchKeyboardEvent(KeyEvent event, bool* stop);
    void TunnelByte(int value, Input& input);
    // The current screen's handling; false when none took it.
    bool OfferKey(KeyEvent* event);
    void Restart();

    PanelManagerHooks hooks_;
    CLCD device_;
    uint8_t backlightAllowed_ = 1;
    TX_MUTEX displayMutex_{};
    bool displayMutexReady_ = false;
    uint8_t resetCountdown_ = 0;
    CSerialDriver* port_ = nullptr;
    bool portClaimed_ = false;
    uint8_t refresh_ = 0;
    uint8_t activitySeen_ = 0;
    uint32_t french_ = 0;
    uint8_t panelState_ = kStarting;
    uint8_t icon4Blinking_ = 0;
    uint8_t icon4BlinkCounter_ = 0;
    uint8_t lastKeypadKey_ = kNoKeypadKey;
    uint8_t redrawLevel_ = CMenuItem::kRedrawFull;
    uint8_t editCursorShown_ = 0;
    int32_t editCursorRow_ = 1;
    int32_t editCursorColumn_ = 1;
    uint8_t editCursorDrawn_ = 0;
    int32_t drawnRow_ = -1;
    int32_t drawnColumn_ = -1;
    int32_t loginLevel_ = -1;
    uint32_t rights_ = 0;
    CMenuItem* current_ = nullptr;
    CMenuItem* start_ = nullptr;
    CMenuItem* screens_[kMaxScreens] = {};
    size_t screenCount_ = 0;
    uint8_t remoteOpen_ = 0;
    std::unique_ptr<ByteChannel> remote_;
    std::unique_ptr<RemoteMirror> mirror_;
    // The remote connection whose decoder state each remote source holds.
    uint32_t remoteSerials_[ByteChannel::kMaxPeers] = {};
    uint8_t refreshCounter_ = 0;
    // Passes left before an automatic logout (0: off); twice a 16-bit number of seconds.
    uint32_t autoLogout_ = 0;
    uint8_t firstRevision_ = 0;
    uint8_t secondRevision_ = 0;
    bool secondRevisionKnown_ = false;
    Input inputs_[kSources];
    uint8_t idlePasses_ = 0;
    uint8_t splashPasses_ = 3;
    PanelStatusIcons icons_;
    uint8_t localPortState_ = '2';
    uint8_t startPassCounter_ = 0;
    uint8_t periodicCounter_ = 0;
    uint8_t revisionProbeCounter_ = 0;
    uint8_t backlightOnNoted_ = 0;
};

// Marks communication activity on manager 70 (any task): the next pass sends 'Y' and starts
// icon 6.
void NotifyPanelActivity();
