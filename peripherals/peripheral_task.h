#pragma once
// CPeripheralTask: the task that owns every peripheral. At its start it registers the factory
// rows of the classes this build has, opens the registry and the CAN buses, creates the fixed
// peripherals (clock 90, panel manager 70, controller temperature sensor 10, the file
// peripherals 300, 301, 302, 304, 303) and loads the peripheral list. Twice a second, a pass:
// the restart request of dmsSWReset, the baud-rate check, the database events (a list edit
// applied reloads the list), the letters, one auto-detection step, the polling of every enabled
// peripheral by its divider with its list status and the attached-device error bit, then the
// temperature, light and optional-peripheral collections.
//
// Extension points for the classes and steps other parts bring:
// - factory rows: the PeripheralClassTable given at construction offers a create function per
//   class code; the catalogue registers them in its own order (a class without one fails to
//   load: "load failure on %s", list status 1);
// - pass steps: SetPassSteps fills the steps of a pass those parts own (collections, climate,
//   the shut-off temperature letter);
// - the panel manager: peripheral 70 derived from CLCD_ManagerBase gets the panel steps.
// The object store is reached through the Objects hooks.

#include <cstdint>
#include <functional>
#include <memory>

#include "peripherals/clock.h"
#include "peripherals/lcd_manager_base.h"
#include "peripherals/peripheral.h"
#include "peripherals/peripheral_catalog.h"
#include "peripherals/peripheral_objects.h"
#include "peripherals/pl_factory.h"
#include "peripherals/pl_iterator.h"
#include "peripherals/pl_mediator.h"
#include "runtime/standard_task.h"

class can_detect;

class CPeripheralTask : public CStandardTask {
public:
    static constexpr uint16_t kClockId = 90;
    static constexpr uint16_t kPanelManagerId = 70;
    static constexpr uint16_t kControllerSensorId = 10;
    static constexpr uint32_t kControllerSensorCanId = 0x42100;
    static constexpr uint16_t kDirectoryFile = 300;
    static constexpr uint16_t kConfigFile = 301;
    static constexpr uint16_t kMonrcFile = 302;
    static constexpr uint16_t kScriptFile = 303;
    static constexpr uint16_t kFileManager = 304;

    // The output word: mode in bits 31..24 (1 once the fixed peripherals exist, 2 after the
    // shutdown letter), the climate outputs, the burn-in override, the shutdown bit that the
    // I/O indicator points follow, and the general-purpose outputs 1..16 in bits 15..0.
    static constexpr uint32_t kModeShift = 24;
    static constexpr uint32_t kModeMask = 0xFF000000;
    static constexpr uint32_t kBurnInOverride = 1u << 20;
    static constexpr uint32_t kShutdownOutputs = 1u << 17;
    static constexpr uint32_t kGpoMask = 0xFFFF;
    static constexpr unsigned kGpoCount = 16;
    static constexpr unsigned kClimateOutputs = 5;
    // Bit of climate output k (0..4): 23, 22, 21, 19, 18.
    static constexpr uint32_t ClimateOutputBit(unsigned k) {
        return k < 3 ? 1u << (23 - k) : k < kClimateOutputs ? 1u << (22 - k) : 0;
    }

    // "database" event flags taken each pass.
    static constexpr ULONG kListEditEvent = 0x1000000;
    static constexpr ULONG kControlModeEvent = 0x1000;
    // Edit flag value that asks for the list to be applied (1: being edited).
    static constexpr uint32_t kListEditApply = 2;
    // Bit value of shortErrorStatus for an attached device in error.
    static constexpr uint32_t kAttachedDeviceError = 0x8;

    // Auto-detection states.
    static constexpr uint8_t kDetectIdle = 1;
    static constexpr uint8_t kDetectStartRequested = 2;
    static constexpr uint8_t kDetectProbing = 3;
    static constexpr uint8_t kDetectCollect = 4;

    using Objects = PeripheralObjects;

    // Steps of a pass owned by other parts; an empty one is skipped.
    struct PassSteps {
        std::function<void()> collectTemperatures;       // after polling: temperatures and overheat
        std::function<void()> collectLight;              // light levels
        std::function<void()> checkOptionalPeripherals;  // the optional climate peripherals
        std::function<void()> reinitClimate;             // the climate step, after a list reload
        std::function<void()> shutOffTempChanged;        // letter 87: temperature sensors' limits
    };

    explicit CPeripheralTask(PostOffice& office, Objects objects = {},
                             PeripheralClassTable classes = {});
    ~CPeripheralTask() override;

    // The "database" event flags group (none: no database events are taken).
    void SetDatabaseEvents(TX_EVENT_FLAGS_GROUP* events) { databaseEvents_ = events; }
    void SetPassSteps(PassSteps steps) { steps_ = std::move(steps); }

    // The live peripheral with the id, or null (also for a null task).
    static CPeripheral* FindPeripheral(CPeripheralTask* task, uint16_t id);
    bool FindPeripheral(uint16_t id, CPeripheral** out) { return mediator_.Find(id, out); }
    bool HasPeripheral(uint16_t id) { return mediator_.Exists(id); }
    // The peripheral's PrintStatus, under the registry's lock; false when not live.
    bool PrintPeripheralStatus(uint16_t id);
    pl_mediator& Mediator() { return mediator_; }
    const Objects& ObjectHooks() const { return objects_; }
    // The clock (peripheral 90) while live.
    CClock* Clock();

    // General-purpose outputs 1..16 (bit n-1 of the output word); other numbers change nothing.
    void SetGpo(unsigned n);
    void ClearGpo(unsigned n);
    uint32_t Gpo() const { return outputWord & kGpoMask; }

    // 100 normally, 50 in overheat warning, 0 at overheat shutdown; a change asks the display
    // for a new brightness.
    void SetBrightnessLimit(uint8_t percent);

    // The list status of a listed peripheral (none for a fixed one or a slot beyond the list),
    // then the attached-device error bit.
    void SetListStatus(uint16_t id, uint16_t slot, uint8_t status);
    // Bit 0x8 of shortErrorStatus while a supervised device (a temperature sensor other than
    // 10, a beacon, a DC I/O board) is in COMM ERROR or UNKNOWN.
    void UpdateAttachedDeviceError();
    // Sensor create functions: draws the new peripheral's counter again while a live sensor of
    // its kind shares its CAN id's low four bits, divider and counter (at most 10 draws).
    void StaggerPollPhase(CPeripheral* fresh, uint8_t depth = 0);
    // Destroys the list-built peripherals, loads the list again and writes their count.
    void ReloadPeripherals();
    // A fixed peripheral; "failed to create %s[%d]" when it cannot be made or is live already.
    bool CreateFixedPeripheral(uint16_t id, const char* descriptor);
    // One auto-detection step, each pass after the letters: start a detector per bus kind,
    // let them listen for a pass, then list what answered, tell the panel (letter 127 to 70,
    // code 1) and print "auto detect complete". A non-zero start flag in state 0 or 1 asks for
    // a detection.
    void AutoDetect(uint8_t startFlag);
    // A list entry for each row of the detection table that the detector heard (its first
    // answering identifier, with the detector's bus kind).
    void RecordDetected(can_detect& detector);

    uint8_t brightnessLimit = 100;
    uint8_t heaterRequestState = 1;
    uint8_t detectState = kDetectIdle;
    uint8_t climateFlags = 0;
    uint8_t outputRequests[kClimateOutputs] = {1, 1, 1, 1, 1};
    uint8_t outputStates[kClimateOutputs] = {};
    uint32_t forcedDurations[kClimateOutputs] = {};
    uint32_t forcedDeadlines[kClimateOutputs] = {};
    uint32_t outputWord = 0;
    uint16_t climatePassCounter = 0;
    // Bits 0 and 1 from letters 1-4; the reset kind ('O', 'P', 'Q') from letters 79-83.
    uint8_t panelMode = 0;
    uint8_t resetKind = 0;

protected:
    void Init() override;
    void BeforeLetters() override;
    void OnLetter(letter_s& letter) override;
    void Work() override;
    void OnTerminate() override;

private:
    void CreatePeripherals();
    void CheckResetRequest();
    void CheckBaudRate();
    void CheckDatabaseEvents();
    bool TakeDatabaseEvent(ULONG flag);
    void ApplyListEdit();
    void PollPeripherals();
    // The panel manager (peripheral 70) while live.
    CLCD_ManagerBase* PanelManager();
    void DisablePanelManager() { mediator_.Disable(kPanelManagerId); }
    // SetEnabled on every live peripheral that `which` picks.
    void EnableWhere(uint8_t on, bool (*which)(const CPeripheral& p));
    void HandleAddressedLetter(const letter_s& letter);
    void ControlledReset(const letter_s& letter);

    Objects objects_;
    PeripheralClassTable classes_;
    PassSteps steps_;
    pl_mediator mediator_;
    pl_factory factory_;
    pl_iterator listIterator_;
    std::unique_ptr<can_detect> detectors_[3];
    TX_EVENT_FLAGS_GROUP* databaseEvents_ = nullptr;
    bool resetPosted_ = false;
    bool panelModeLetters_ = false;
};

// The one peripheral task (null before start-up builds it).
CPeripheralTask* PeripheralTask();
