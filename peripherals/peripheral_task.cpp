/*
 * Implements the task that owns every peripheral: Init builds the factory, registry, fixed
 * peripherals and list, and the CStandardTask hooks BeforeLetters, OnLetter and Work then drive
 * each pass. Letters mostly change shared public state (outputWord, panelMode, resetKind,
 * detectState) or forward to the panel manager, the clock or peripherals reached through the
 * mediator. Work applies the panel state those letters leave, polls and runs the steps other parts
 * supplied through SetPassSteps. Store reads and writes go through the Objects hooks, so an empty
 * hook reads 0 and writes nothing. g_instance lets PeripheralTask() reach the live task.
 */
#include "peripherals/peripheral_task.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include "peripherals/can_detect.h"
#include "peripherals/can_layer.h"
#include "platform/monitor/mon.h"
#include "runtime/debug_print.h"
#include "runtime/letter_id.h"
#include "runtime/random_sequence.h"
#include "runtime/task_table.h"

namespace {

// Set by the constructor and cleared by the destructor only while it still points to that task, so
// a newer task's registration survives an older one's destruction.
CPeripheralTask* g_instance = nullptr;

constexpr uint32_t kRandomSeedOffset = 1980;
// Bounds the redraw recursion in StaggerPollPhase: depths 0 through 9 may draw, so at most ten
// draws.
constexpr uint32_t kStaggerDepth = 10;
// Iteration count of the volatile busy loop in ControlledReset that keeps the panel lit and
// cleared before the reset text.
constexpr uint32_t kControlledResetPause = 65536;
// Slot value of a peripheral that is not in the list; the status letter accepts it besides the
// real slots.
constexpr uint16_t kNoSlot = CPeripheral::kFixedSlot;

// Port speeds the first serial port may keep; any other becomes 9600.
constexpr uint32_t kBaudRates[] = {2400, 4800, 9600, 19200, 28800, 38400, 57600, 115200};
// CheckBaudRate writes this when the first port's speed is not in kBaudRates, for example 14400.
constexpr uint32_t kDefaultBaudRate = 9600;

// The software reset values and the letters they post.
constexpr uint32_t kRestartValue = 1;
// CheckResetRequest posts the system restart letter for 1 and the defrag restart letter for 4; any
// other value posts nothing.
constexpr uint32_t kDefragValue = 4;

// Fixed peripherals in the order they are created (10 gets its CAN id as descriptor).
constexpr uint16_t kFixedPeripherals[] = {CPeripheralTask::kClockId,
                                          CPeripheralTask::kPanelManagerId,
                                          CPeripheralTask::kControllerSensorId,
                                          CPeripheralTask::kDirectoryFile,
                                          CPeripheralTask::kConfigFile,
                                          CPeripheralTask::kMonrcFile,
                                          CPeripheralTask::kFileManager,
                                          CPeripheralTask::kScriptFile};
// Copied into outputStates at start-up, one per climate output.
constexpr uint8_t kInitialOutputStates[CPeripheralTask::kClimateOutputs] = {4, 7, 10, 13, 16};

// Classes whose devices in COMM ERROR or UNKNOWN raise the attached-device error, with an id
// they leave out.
struct SupervisedClass {
    uint8_t classCode;
    // A device of the class with this id never counts; 0 leaves out only a device whose id is 0.
    uint16_t excludedId;
};
// AttachedDeviceInError consults only the first row with a device's class.
constexpr SupervisedClass kSupervised[] = {
    {peripheral_class::kTemperatureSensor, CPeripheralTask::kControllerSensorId},
    {10, 0},
    {39, 0},
    {3, 0},
    {peripheral_class::kBeacon, 0},
    {peripheral_class::kDcIoBoard, 0},
    {peripheral_class::kMiniDcIoBoard, 0},
    {30, 0},
    {31, 0},
    {33, 0}};

// Sensor classes whose polls are spread over the passes.
constexpr uint8_t kStaggeredClasses[] = {peripheral_class::kTemperatureSensor,
                                         peripheral_class::kLightSensor, 23};

// Shutdown screen texts by reset kind: English, French.
struct ShutdownText {
    // Compared with resetKind; 0 marks the last row, which OnTerminate uses when no other kind
    // matches.
    char kind;
    const char* english;
    const char* french;
};
constexpr ShutdownText kShutdownTexts[] = {{'O', "SOFTWARE RESET", "REINITIALISATION"},
                                           {'P', "POWER LOST", "PERTE D'ALIMENTATION"},
                                           {0, "TURNED OFF", "ETEINT"}};

// A device in any other state never counts; in COMM ERROR or UNKNOWN it counts only when its class
// is supervised and its id is not the row's excluded one, so the controller's own temperature
// sensor with id 10 is ignored.
bool AttachedDeviceInError(const CPeripheral& p) {
    if (p.state != CPeripheral::kCommError && p.state != CPeripheral::kUnknown) {
        return false;
    }
    for (const SupervisedClass& row : kSupervised) {
        if (row.classCode == p.classCode) {
            return p.peripheralId != row.excludedId;
        }
    }
    return false;
}

}  // namespace

CPeripheralTask* PeripheralTask() {
    return g_instance;
}

CPeripheralTask::CPeripheralTask(PostOffice& office, Objects objects, PeripheralClassTable classes)
    : CStandardTask(office, kPeripheralTaskDefinition),
      objects_(std::move(objects)),
      classes_(std::move(classes)),
      listIterator_(&objects_) {
    // Registered at construction, so PeripheralTask() returns this task from then on.
    g_instance = this;
}

CPeripheralTask::~CPeripheralTask() {
    mediator_.Close();
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

CPeripheral* CPeripheralTask::FindPeripheral(CPeripheralTask* task, uint16_t id) {
    CPeripheral* found = nullptr;
    if (task != nullptr) {
        task->mediator_.Find(id, &found);
    }
    return found;
}

bool CPeripheralTask::PrintPeripheralStatus(uint16_t id) {
    return mediator_.WithPeripheral(id, [](CPeripheral& p) { p.PrintStatus(); });
}

CClock* CPeripheralTask::Clock() {
    // Null when peripheral 90 is not live or is not a CClock.
    return dynamic_cast<CClock*>(FindPeripheral(this, kClockId));
}

CLCD_ManagerBase* CPeripheralTask::PanelManager() {
    return dynamic_cast<CLCD_ManagerBase*>(FindPeripheral(this, kPanelManagerId));
}

void CPeripheralTask::SetGpo(unsigned n) {
    // n counts from 1: n = 3 sets bit 2 (0x4); 0 and 17 are ignored, so the climate and mode bits
    // above bit 15 are never touched.
    if (n >= 1 && n <= kGpoCount) {
        outputWord |= 1u << (n - 1);
    }
}

void CPeripheralTask::ClearGpo(unsigned n) {
    if (n >= 1 && n <= kGpoCount) {
        outputWord &= ~(1u << (n - 1));
    }
}

void CPeripheralTask::SetBrightnessLimit(uint8_t percent) {
    // An unchanged value returns early, so the display is asked to recompute only on a real
    // change.
    if (percent == brightnessLimit) {
        return;
    }
    brightnessLimit = percent;
    if (objects_.requestBrightnessUpdate) {
        objects_.requestBrightnessUpdate();
    }
}

// Start-up

void CPeripheralTask::Init() {
    CreatePeripherals();
}

void CPeripheralTask::CreatePeripherals() {
    // The rows go into the factory before Open hands it to the mediator, and the CAN buses are
    // registered before any peripheral is created.
    PeripheralCatalog::RegisterFactoryRows(factory_, classes_);
    mediator_.Open(&factory_, this);
    RegisterCanBuses();
    // Seeds the sequence StaggerPollPhase draws from before any peripheral is created.
    RandomSequenceSeed(tx_time_get() + kRandomSeedOffset);
    char sensor[12];
    // The controller sensor's descriptor is its CAN id in hex: 0x42100 prints as "42100", the
    // descriptor's first field; every other fixed peripheral gets the empty text.
    std::snprintf(sensor, sizeof sensor, "%X", static_cast<unsigned>(kControllerSensorCanId));
    for (uint16_t id : kFixedPeripherals) {
        CreateFixedPeripheral(id, id == kControllerSensorId ? sensor : "");
    }
    // The list loads only after all fixed peripherals exist.
    ReloadPeripherals();
    for (unsigned k = 0; k < kClimateOutputs; ++k) {
        outputStates[k] = kInitialOutputStates[k];
    }
    // The mode byte becomes 1 while every other bit of outputWord keeps its value.
    outputWord = (outputWord & ~kModeMask) | (1u << kModeShift);
}

bool CPeripheralTask::CreateFixedPeripheral(uint16_t id, const char* descriptor) {
    // An id that is already live counts as a failure, so a second call for the same fixed
    // peripheral prints the message and returns false.
    if (!mediator_.Exists(id) && mediator_.CreateOne(id, descriptor)) {
        return true;
    }
    DebugPrint("failed to create %s[%d]\n", PeripheralCatalog::NameOf(id), static_cast<int>(id));
    return false;
}

void CPeripheralTask::ReloadPeripherals() {
    // Only list-built peripherals are destroyed, so the fixed ones survive a reload, and the count
    // written is that of the rebuilt list.
    mediator_.UnloadListBuilt();
    mediator_.Load(listIterator_);
    objects_.Set(dbo::brenPeripheralCount, static_cast<uint32_t>(mediator_.CountListBuilt()), true);
}

// A pass

void CPeripheralTask::BeforeLetters() {
    CheckResetRequest();
    CheckBaudRate();
    CheckDatabaseEvents();
}

void CPeripheralTask::CheckResetRequest() {
    // Set once the letter is posted, so a dmsSWReset that stays at 1 or 4 posts a single restart
    // letter for the task's lifetime.
    if (resetPosted_) {
        return;
    }
    const uint32_t reset = objects_.Get(dbo::dmsSWReset);
    if (reset == kRestartValue || reset == kDefragValue) {
        resetPosted_ = true;
        Post(reset == kRestartValue ? kLetterSystemRestart : kLetterDefragRestart);
    }
}

void CPeripheralTask::CheckBaudRate() {
    const DbObject speed = dbo::rs232PortInSpeed.At(0);
    const uint32_t baud = objects_.Get(speed);
    for (uint32_t allowed : kBaudRates) {
        if (baud == allowed) {
            return;
        }
    }
    objects_.Set(speed, kDefaultBaudRate, true);
}

bool CPeripheralTask::TakeDatabaseEvent(ULONG flag) {
    ULONG actual = 0;
    // TX_AND_CLEAR consumes the flag so each event is handled once, and TX_NO_WAIT keeps the pass
    // from blocking; a flag that is not set returns a non-success status, read as false.
    return databaseEvents_ != nullptr && tx_event_flags_get(databaseEvents_, flag, TX_AND_CLEAR,
                                                            &actual, TX_NO_WAIT) == TX_SUCCESS;
}

void CPeripheralTask::CheckDatabaseEvents() {
    if (TakeDatabaseEvent(kListEditEvent)) {
        ApplyListEdit();
    }
    if (TakeDatabaseEvent(kControlModeEvent)) {
        if (CLCD_ManagerBase* panel = PanelManager()) {
            panel->SetRefresh();
        }
    }
}

void CPeripheralTask::ApplyListEdit() {
    // An edit event whose flag is not 2, for example 1 while the list is still being edited, is
    // consumed without a reload.
    if (objects_.Get(dbo::brenPeripheralListEdit) != kListEditApply) {
        return;
    }
    ReloadPeripherals();
    // Runs after the reload, so the climate step sees the rebuilt list.
    if (steps_.reinitClimate) {
        steps_.reinitClimate();
    }
}

void CPeripheralTask::Work() {
    // Letters only set the flag; the backlight is applied once per pass with the final panelMode
    // and allowed only when both of its bits are clear.
    if (panelModeLetters_) {
        panelModeLetters_ = false;
        if (CLCD_ManagerBase* panel = PanelManager()) {
            panel->SetBacklightAllowed(panelMode == 0 ? 1 : 0);
        }
    }
    // Flag 0 asks for no new detection; one requested by the clear-peripherals letter advances a
    // step here.
    AutoDetect(0);
    PollPeripherals();
    if (steps_.collectTemperatures) {
        steps_.collectTemperatures();
    }
    if (steps_.collectLight) {
        steps_.collectLight();
    }
    if (steps_.checkOptionalPeripherals) {
        steps_.checkOptionalPeripherals();
    }
}

void CPeripheralTask::PollPeripherals() {
    mediator_.ForEachOfClass(peripheral_class::kAll, [this](CPeripheral& p) {
        // Short-circuit order matters: a disabled peripheral is skipped without calling CountPass,
        // so its divider counter does not advance.
        if (p.enabled != 0 && p.CountPass()) {
            p.Poll();
            // Each poll rewrites the status and recounts the attached-device error over all
            // peripherals.
            SetListStatus(p.peripheralId, p.listSlot, p.ListStatus());
        }
    });
}

void CPeripheralTask::SetListStatus(uint16_t /*id*/, uint16_t slot, uint8_t status) {
    // Fixed peripherals carry kNoSlot, outside the list, so for them only the error bit is
    // updated.
    if (slot < pl_iterator::kSlots) {
        objects_.Set(dbo::peripheralListStatus.At(slot), status, true);
    }
    UpdateAttachedDeviceError();
}

void CPeripheralTask::UpdateAttachedDeviceError() {
    uint32_t inError = 0;
    mediator_.ForEachOfClass(peripheral_class::kAll,
                             [&](CPeripheral& p) { inError += AttachedDeviceInError(p) ? 1 : 0; });
    const uint32_t status = objects_.Get(dbo::shortErrorStatus);
    const bool set = (status & kAttachedDeviceError) != 0;
    // The bit is written only when it changes, so a steady state causes no notifying writes on
    // each pass.
    if (inError != 0 && !set) {
        objects_.Set(dbo::shortErrorStatus, status | kAttachedDeviceError, true);
    } else if (inError == 0 && set) {
        objects_.Set(dbo::shortErrorStatus, status & ~kAttachedDeviceError, true);
    }
}

void CPeripheralTask::StaggerPollPhase(CPeripheral* fresh, uint8_t depth) {
    // A divider of 0 would make the modulo below undefined, so such a peripheral keeps its
    // counter.
    if (fresh == nullptr || depth >= kStaggerDepth || fresh->pollDivider == 0) {
        return;
    }
    // Two sensors collide when their CAN ids share the low four bits and they share divider and
    // counter, for example ids 0x42103 and 0x51203 with divider 4 and counter 0; the new one then
    // draws a counter of random % 4 and is checked again.
    const uint32_t low = fresh->GetCanId() & 0xF;
    bool same = false;
    for (uint8_t classCode : kStaggeredClasses) {
        mediator_.ForEachOfClass(classCode, [&](CPeripheral& p) {
            same = same ||
                   (&p != fresh && (p.GetCanId() & 0xF) == low &&
                    p.pollDivider == fresh->pollDivider && p.pollCounter == fresh->pollCounter);
        });
    }
    if (same) {
        fresh->pollCounter = uint16_t(RandomSequenceNext() % fresh->pollDivider);
        StaggerPollPhase(fresh, uint8_t(depth + 1));
    }
}

// Letters

void CPeripheralTask::EnableWhere(uint8_t on, bool (*which)(const CPeripheral& p)) {
    mediator_.ForEachOfClass(peripheral_class::kAll, [&](CPeripheral& p) {
        if (which(p)) {
            p.SetEnabled(on);
        }
    });
}

void CPeripheralTask::OnTerminate() {
    CLCD_ManagerBase* panel = PanelManager();
    if (panel == nullptr) {
        return;
    }
    panel->BeginBusy();
    panel->ClearScreen();
    panel->BacklightOff();
    panel->LocalModeOff();
    // Starts at the last row, so 'Q' or any kind not in the table prints TURNED OFF.
    const ShutdownText* text = &kShutdownTexts[std::size(kShutdownTexts) - 1];
    for (const ShutdownText& t : kShutdownTexts) {
        if (t.kind != 0 && t.kind == static_cast<char>(resetKind)) {
            text = &t;
            break;
        }
    }
    panel->PrintAt(4, 3, panel->French() ? text->french : text->english);
}

void CPeripheralTask::ControlledReset(const letter_s& letter) {
    if (CLCD_ManagerBase* panel = PanelManager()) {
        panel->BeginBusy();
        panel->ClearScreen();
        panel->BacklightOn();
        panel->LocalModeOff();
        // volatile keeps the empty count from being removed; the loop delays with the panel lit
        // and cleared.
        volatile uint32_t round = 0;
        while (round < kControlledResetPause) {
            round = round + 1;
        }
        panel->ClearScreen();
        panel->PrintAt(4, 3, "CONTROLLED RESET");
        panel->PrintAt(5, 3, "Please wait...");
    }
    // Runs whether or not a panel manager is live.
    DisablePanelManager();
    // The sender waits for the answer, panel or not.
    letter_s reply(kLetterEthernetResetReply);
    Office().Reply(letter, reply);
}

// Letters 117, 127 and 128 carry a peripheral id or class code in the upper half of their
// first parameter and are taken only with word 2.
void CPeripheralTask::HandleAddressedLetter(const letter_s& letter) {
    if (letter.word != kLetterWordPeripheral) {
        return;
    }
    // For param1 0x00460003 the upper half is 70 and, for the status letter, the lower half gives
    // slot 3.
    const uint16_t upper = uint16_t(letter.param1 >> 16);
    switch (letter.id) {
        case kLetterPeripheralStatus: {
            const uint16_t slot = uint16_t(letter.param1 & 0xFFFF);
            // A slot from outside the list (other than none) would write past its rows.
            if (slot < pl_iterator::kSlots || slot == kNoSlot) {
                // The status byte is bits 15..8 of param2, so 0x0200 gives 2.
                SetListStatus(upper, slot, uint8_t(letter.param2 >> 8));
            }
            break;
        }
        case kLetterPeripheralByName:
            mediator_.WithPeripheral(upper, [&](CPeripheral& p) { p.HandleLetter(letter); });
            break;
        case kLetterPeripheralClass:
            // A class code is 8 bits: a wider value names none (cut, it could name all).
            if (upper <= 0xFF) {
                mediator_.ForEachOfClass(uint8_t(upper),
                                         [&](CPeripheral& p) { p.HandleLetter(letter); });
            }
            break;
        default:
            break;
    }
}

void CPeripheralTask::OnLetter(letter_s& letter) {
    switch (letter.id) {
        case kLetterOutputDisable:
        case kLetterPeripheralOption1Set:
            // OutputDisable and Option1Set set bits 0 and 1; their clearing letters below undo
            // them, and Work reads the result once per pass.
            panelMode |= letter.id == kLetterOutputDisable ? 0x01 : 0x02;
            panelModeLetters_ = true;
            break;
        case kLetterOutputEnable:
        case kLetterPeripheralOption1Clear:
            panelMode &= uint8_t(~(letter.id == kLetterOutputEnable ? 0x01 : 0x02));
            panelModeLetters_ = true;
            break;
        case kLetterLampTestActivation:
            // Written without notify.
            objects_.Set(dbo::lampTestActivation, 2, false);
            break;
        case kLetterNetworkUp:
            if (CLCD_ManagerBase* panel = PanelManager()) {
                panel->OpenRemotePanel();
            }
            break;
        case kLetterNetworkSettingsChanged:
            if (objects_.writeMonrc) {
                objects_.writeMonrc();
            }
            DebugPrint("ethernet config changed... rebooting\n");
            // dmsSWReset at 1 makes the next CheckResetRequest post the system restart letter,
            // unless one has already been posted.
            objects_.Set(dbo::dmsSWReset, 1, true);
            break;
        case kLetterMacAddressChanged: {
            if (objects_.writeMonrc) {
                objects_.writeMonrc();
            }
            DebugPrint("ethernet mac changed... rebooting\n");
            uint8_t mac[6] = {};
            if (objects_.getOctets &&
                objects_.getOctets(dbo::ifPhysAddress, mac, sizeof mac) >= sizeof mac) {
                char command[64];
                std::snprintf(command, sizeof command,
                              "etheraddr set %02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                              mac[3], mac[4], mac[5]);
                mon_docommand(command, 0);
            }
            break;
        }
        case kLetterPeripheralClass1Disable:
        case kLetterPeripheralClass1Enable:
            EnableWhere(letter.id == kLetterPeripheralClass1Enable ? 1 : 0,
                        [](const CPeripheral& p) { return p.peripheralId != kPanelManagerId; });
            break;
        case kLetterSystemRestart:
        case kLetterDefragRestart:
            // Both restart letters and power loss disable the panel manager; resetKind picks the
            // OnTerminate text, 'O' for SOFTWARE RESET and 'P' for POWER LOST.
            resetKind = 'O';
            DisablePanelManager();
            break;
        case kLetterPowerLoss:
            resetKind = 'P';
            DisablePanelManager();
            break;
        case kLetterShutdown:
            // Mode byte 2 plus the shutdown outputs bit; the general-purpose and climate bits keep
            // their values.
            outputWord = (outputWord & ~kModeMask) | (2u << kModeShift) | kShutdownOutputs;
            resetKind = 'Q';
            Post(kLetterShutdownReset);
            DisablePanelManager();
            break;
        case kLetterPanelIndicator4:
        case kLetterPanelIndicator3:
        case kLetterPanelIndicator1:
            if (CLCD_ManagerBase* panel = PanelManager()) {
                // The first argument is always 1; the letter picks 4, 3 or 1 as the second.
                panel->SetPanelIndicator(1, letter.id == kLetterPanelIndicator4   ? 4
                                            : letter.id == kLetterPanelIndicator3 ? 3
                                                                                  : 1);
            }
            break;
        case kLetterShutOffTempChanged:
            if (steps_.shutOffTempChanged) {
                steps_.shutOffTempChanged();
            }
            break;
        case kLetterClockOffsetChanged:
            if (CClock* clock = Clock()) {
                clock->MarkDifferentialSet();
            }
            break;
        case kLetterTimeZoneChanged:
            if (CClock* clock = Clock()) {
                clock->MarkZoneChanged();
            }
            break;
        case kLetterConfigObjectChanged:
            mediator_.SetPollCounter(kConfigFile, 0);
            if (objects_.markConfigDirty) {
                objects_.markConfigDirty();
            }
            break;
        case kLetterConfigFileDisable:
            mediator_.Disable(kConfigFile);
            break;
        case kLetterConfigFileEnable:
            mediator_.Enable(kConfigFile);
            break;
        case kLetterWatchdogOff:
        case kLetterWatchdogOn:
            if (CLCD_ManagerBase* panel = PanelManager()) {
                // WatchdogOff begins the panel's busy mode and WatchdogOn ends it.
                letter.id == kLetterWatchdogOff ? panel->BeginBusy() : panel->EndBusy();
            }
            break;
        case kLetterListedPeripheralsDisable:
        case kLetterListedPeripheralsEnable:
            EnableWhere(letter.id == kLetterListedPeripheralsEnable ? 1 : 0,
                        [](const CPeripheral& p) { return p.listSlot != kNoSlot; });
            break;
        case kLetterPeripheralStatus:
        case kLetterPeripheralByName:
        case kLetterPeripheralClass:
            HandleAddressedLetter(letter);
            break;
        case kLetterEthernetReset:
            ControlledReset(letter);
            break;
        case kLetterClearPeripherals:
            // Ignored while a detection is under way, so the list is cleared only from the idle
            // state; AutoDetect then picks up the start request.
            if (detectState == kDetectIdle) {
                listIterator_.ClearAll();
                detectState = kDetectStartRequested;
            }
            break;
        case kLetterPanelRefresh:
            if (CLCD_ManagerBase* panel = PanelManager()) {
                panel->FlagMenusForRefresh();
            }
            break;
        default:
            break;  // 5, 26, 29, 30, 76, 78, 121: taken and dropped
    }
}
