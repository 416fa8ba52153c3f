/*
 * Runs the display task's cycle. Run reloads the configuration when asked, checks the cycle timing
 * and the brightness table, sends the rendered surface to the sign driver and dispatches database
 * events. The base task then drains letters into OnLetter and calls Work, which keeps the edit
 * countdown, updates the faces under the activation mutex and measures the power limit. A
 * constructed CDisplay registers itself as g_Display and as the render adapter's sequencer, and
 * its destructor undoes both. Database events come only from the event group passed to the
 * constructor; without one, none is taken.
 */
#include "display/display.h"

#include "display/core.h"
#include "display/diag_5520.h"
#include "display/diag_index_registrar.h"
#include "display/memory_clear.h"
#include "display/module_type.h"
#include "display/render_adapter.h"
#include "runtime/debug_print.h"
#include "runtime/letter_id.h"
#include "runtime/os_wrappers.h"
#include "runtime/task_table.h"
#include "store/global_database.h"
#include "store/object_ids.h"

CDisplay* g_Display = nullptr;

CDisplay::CDisplay(PostOffice& office, TX_EVENT_FLAGS_GROUP* databaseEvents)
    : CStandardTask(office, kDisplayTaskDefinition),
      databaseEvents_(databaseEvents),
      signMessage_(&g_Render.Surface()),
      trialMessage_(&trialRender_.Surface()),
      validationMessage_(&validationRender_.Surface()),
      modeCopy_(g_DataBase.Get(dbo::dmsIllumControl)) {
    g_Display = this;
    disp::g_RenderAdapter.SetSequencer(this);
    // A table refused for a gap in its photocell ranges is replaced by the default at once.
    g_DataBase.SetBrightnessDefault(&CBrightnessTable::DefaultText);
}

CDisplay::~CDisplay() {
    for (disp::face& f : faces_) {
        disp::g_DisplayCore.RemoveFace(&f);
        f.Close();
    }
    disp::g_DisplayCore.RemoveBus(&displayBus_);
    disp::g_RenderAdapter.SetSequencer(nullptr);
    if (mutexCreated_) {
        os_mutex_delete(&activateMutex_);
    }
    if (tableMutexCreated_) {
        os_mutex_delete(&tableMutex_);
    }
    // Only the display still registered clears the global and the brightness default, so deleting
    // an older instance leaves a newer one's registration in place.
    if (g_Display == this) {
        g_Display = nullptr;
        g_DataBase.SetBrightnessDefault(nullptr);
    }
}

int CDisplay::Run() {
    if (TakeEvent(kEventConfiguration)) {
        DebugPrint("load new display configuration\n");
        LoadDisplayConfiguration();
        ConfigurationReloaded();
        tx_thread_sleep(10);
    }
    CheckTiming();
    // The flag is read and cleared first. After Forget, a table whose Count is 0 is restarted and
    // checked, and on a reload UpdateBrightness runs only after that check.
    const bool reloadTable = tableReloadRequested_ != 0;
    tableReloadRequested_ = 0;
    if (reloadTable) {
        brightness_.Forget();
    }
    if (brightness_.Count() == 0) {
        brightness_.Restart();
        CheckBrightnessTable();
    }
    if (reloadTable) {
        UpdateBrightness(false);
    }
    // Both flags are read before RunPixelTestStart, so this cycle's power cap, frame and threshold
    // check follow the state from before the start step. While the test waits, none of them runs;
    // while the countdown runs, no frame is sent.
    const bool testWait = frameState_ == kPixelTestWait;
    const bool starting = pixelTestCountdown_ != 0;
    if (!testWait) {
        ApplyPowerLimitCap();
    }
    RunPixelTestStart();
    if (!testWait) {
        if (!starting) {
            SendFrame();
        }
        if (pixelTestRunning_ == 0) {
            CheckPixelFailureThreshold();
        }
    }
    DispatchDatabaseEvents();
    // Counts the cycle, drains the letters (OnLetter), then Work: the faces.
    return CStandardTask::Run();
}

// The upper 100 message entries stay changeable for at most editCountdown_ cycles, and only
// while the sign is under local or central-override control.
void CDisplay::OnStoreSplitChanged() {
    const uint32_t mode = g_DataBase.Get(dbo::dmsControlMode);
    // Split 2 starts the countdown, and the limit rises to 600 only in control mode 2 or 5. Any
    // other split ends the countdown and sets the limit to 500 at once.
    if (g_DataBase.Get(dbo::messageStoreSplit) == 2) {
        editCountdown_ = kEditCycles;
        if (mode == 2 || mode == 5) {
            g_DataBase.Set(dbo::dmsMaxChangeableMsg, 600, kDbNotify);
        }
    } else {
        editCountdown_ = 0;
        g_DataBase.Set(dbo::dmsMaxChangeableMsg, 500, kDbNotify);
    }
}

void CDisplay::RunEditCountdown() {
    const uint32_t mode = g_DataBase.Get(dbo::dmsControlMode);
    // Leaving mode 2 or 5 while the limit is 600 sets the countdown to 1, so the decrement below
    // ends it in this same call.
    if (g_DataBase.Get(dbo::messageStoreSplit) == 2 &&
        g_DataBase.Get(dbo::dmsMaxChangeableMsg) == 600 && mode != 2 && mode != 5) {
        editCountdown_ = 1;
    }
    if (editCountdown_ != 0 && --editCountdown_ == 0) {
        // Ending sets the split back to 1 without notification and the limit to 500 with it. For
        // example, a countdown of 3 expires on the third call.
        g_DataBase.Set(dbo::messageStoreSplit, 1, 0);
        g_DataBase.Set(dbo::dmsMaxChangeableMsg, 500, kDbNotify);
    }
}

void CDisplay::Work() {
    RunEditCountdown();
    // At most two faces are updated each cycle.
    if (faceCount_ > 2) {
        faceCount_ = 2;
    }
    UpdateFaces();
    MeasurePowerLimit();
}

void CDisplay::CheckTiming() {
    const ULONG now = tx_time_get();
    // Each call must land exactly one period after the previous one. Example: period 10, last 100
    // and now 112 prints "ticks:12, desired 10" and restarts the timer with the same period. The
    // first call after construction only records the time.
    if (timingStarted_ && timeOfLastCycle + period != now) {
        DebugPrint("warning %s ticks:%d, desired %d\n", name, int(now - timeOfLastCycle),
                   int(period));
        ++rescheduleCount;
        if (hasTimer) {
            os_timer_deactivate(&timer);
            ULONG previous = 0;
            os_timer_change(&timer, period, period, &previous);
            os_timer_activate(&timer);
        }
    }
    timingStarted_ = true;
    timeOfLastCycle = uint32_t(now);
}

void CDisplay::SendFrame() {
    if (currentDriver_ == nullptr || !g_Render.Surface().IsAllocated()) {
        return;
    }
    CSurface& surface = g_Render.Surface();
    // The dark states are blank and page off. A frame is sent in a dark state whose first pixel is
    // 0 or that has no current text, and always for the test pattern. With current text, it is
    // sent in page on, page off and pixel-test wait.
    const bool dark = frameState_ == kBlankState || frameState_ == kPageOff;
    // A test pattern is sent also before any message was activated: the test is meant to be
    // seen.
    const bool send = (dark && surface.Pixels()[0] == 0) || (!hasCurrentText_ && dark) ||
                      frameState_ == kTestPattern ||
                      (hasCurrentText_ && (frameState_ == kPageOn || frameState_ == kPageOff ||
                                           frameState_ == kPixelTestWait));
    if (send) {
        currentDriver_->WriteFrame(&surface, 0, 0);
        ++framesSent_;
    }
}

bool CDisplay::TakeEvent(ULONG bit) {
    ULONG actual = 0;
    // Takes and clears the bit without waiting; with no event group, every event reads as absent.
    return databaseEvents_ != nullptr &&
           os_event_flags_get(databaseEvents_, bit, OS_EVENT_AND_CLEAR, &actual, TX_NO_WAIT) ==
               OS_SUCCESS;
}

void CDisplay::DispatchDatabaseEvents() {
    // Events are handled in this fixed order, each at most once per cycle, after the frame step.
    if (TakeEvent(kEventMessageTable)) {
        ProcessMessageTable();
    }
    if (TakeEvent(kEventGraphicTable)) {
        ProcessGraphicTable();
    }
    if (TakeEvent(kEventClearMemory)) {
        display_clear_memory();
    }
    if (TakeEvent(kEventActivate)) {
        OnActivateRequest();
    }
    if (TakeEvent(kEventTestMode)) {
        OnDisplayTestMode();
    }
    if (TakeEvent(kEventBrightness)) {
        UpdateBrightness(false);
    }
    if (TakeEvent(kEventPixelTest)) {
        OnPixelTestActivation();
    }
    if (TakeEvent(kEventStationAddress)) {
        OnStationAddressChange();
    }
    if (TakeEvent(kEventSpecialFeature)) {
        OnSpecialFeatureChange();
    }
}

void CDisplay::OnLetter(letter_s& letter) {
    switch (letter.id) {
        case kLetterOutputDisable:
            if (currentDriver_ != nullptr) {
                currentDriver_->enabled = 0;
            }
            break;
        case kLetterOutputEnable:
            if (currentDriver_ != nullptr) {
                currentDriver_->enabled = 1;
            }
            break;
        case kLetterMessageStoreSplit:
            OnStoreSplitChanged();
            break;
        case kLetterObjectsRestored:
            RecountRestoredMessages();
            break;
        case kLetterPixelDiagnosticsEnable:
            // The module error bitmap is emptied only when real-time diagnostics are off; the test
            // error frames and rows are cleared either way.
            if (g_DataBase.Get(dbo::brenEnableRealTimePixelDiagnostics) == 0) {
                g_DataBase.SetText(dbo::moduleErrorBitmap, "", 0, kDbNotify);
            }
            for (uint32_t i = 0; i < faceCount_; ++i) {
                faces_[i].ClearTestErrorFrame();
            }
            ClearTestFailureRows();
            break;
        case kLetterClearPixelTestRows:
            for (uint32_t i = 0; i < faceCount_; ++i) {
                faces_[i].ClearTestErrorFrame();
            }
            ClearTestFailureRows();
            break;
        case kLetterClearMessageFailureRows:
            for (uint32_t i = 0; i < faceCount_; ++i) {
                faces_[i].ClearMessageErrorFrame();
            }
            ClearMessageFailureRows();
            break;
        case kLetterModuleWork:
            WalkModules(letter.param1 & 0xFF);
            break;
        case kLetterPixelPowerLimitMode:
            if (g_DataBase.Get(dbo::pixelPowerLimitMode) == 2) {
                // Mode 2 sets the top bit of powerLimitFlags; this letter never clears it.
                powerLimitFlags |= 0x80000000u;
            }
            break;
        case kLetterBrightnessTableChanged:
            brightness_.Restart();
            CheckBrightnessTable();
            UpdateBrightness(false);
            break;
        case kLetterSpecialFeatureSetChanged:
            LoadDefaultBrightnessTable();
            break;
        case kLetterFontsChanged:
            ReloadDefaultFonts();
            break;
        case kLetterActivationRequest:
            // Takes the same mutex as UpdateFaces, so an activation never runs while the faces are
            // drawn. Without a created mutex, the request is not processed.
            if (mutexCreated_ && os_mutex_get(&activateMutex_, TX_WAIT_FOREVER) == OS_SUCCESS) {
                ProcessActivationRequests();
                os_mutex_put(&activateMutex_);
            }
            break;
        default:
            break;
    }
}

void CDisplay::UpdateFaces() {
    // The sequence draws the sign message, which an activation on another thread replaces
    // under "Activate Msg": the two never interleave.
    const bool locked =
        mutexCreated_ && os_mutex_get(&activateMutex_, TX_WAIT_FOREVER) == OS_SUCCESS;
    UpdateFacesWithDiagnostics();
    if (locked) {
        os_mutex_put(&activateMutex_);
    }
}

void CDisplay::MirrorToPanel(disp::frame* frame) {
    if (frame == nullptr || mirrorDriver_ == nullptr) {
        return;
    }
    const uint8_t part = mirrorDriver_->MirrorPart();
    // With no part selected, the counter is parked at 500. Once a part is set, a draw happens when
    // the counter reaches kMirrorCycles, then again every kMirrorCycles calls.
    if (part == 0) {
        mirrorCounter_ = 500;
        return;
    }
    if (++mirrorCounter_ >= kMirrorCycles) {
        mirrorDriver_->SetView(part);
        mirrorDriver_->DrawOnLcd(frame);
        mirrorCounter_ = 0;
    }
}

// Returns true when there is no display or activation failed. It returns false only when the store
// reports kErrorNone after OnActivateRequest.
bool display_activate_requested_message() {
    if (g_Display == nullptr) {
        return true;
    }
    g_Display->OnActivateRequest();
    return g_DataBase.Get(dbo::dmsActivateMsgError) != CDisplay::kErrorNone;
}
