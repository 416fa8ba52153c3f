#pragma once
// CClock: the peripheral (id 90, "CLOCK01") that keeps the controller's time. Every pass it
// reads the board's time-of-day clock (UTC, through the boot monitor) as the global time, keeps
// the battery-backed globalTime registers with it, and derives the local time from
// controllerStandardTimeZone and the daylight-saving rule (globalDaylightSaving, dstTable row 1)
// into controllerLocalTime and the daylight-time status (1 standard, 2 daylight). A globalTime
// written with notification (bit 0x1 of the "database" event flags) sets the board's clock;
// letters 89 and 90 (differential and zone written) reach it through the peripheral task.
// The date conversions live in peripherals/date_time.h.

#include <cstdint>
#include <ctime>

#include "peripherals/date_time.h"
#include "peripherals/daylight_saving.h"
#include "peripherals/peripheral.h"
#include "peripherals/pl_factory.h"
#include "platform/kernel/tx_api.h"
#include "store/data_base.h"

class CClock : public CPeripheral {
public:
    static constexpr uint16_t kId = 90;
    // "database" event bit of a globalTime written with notification.
    static constexpr ULONG kCentralSetEvent = 0x1;
    // The board time block's control register; Init clears its bit 0.
    static constexpr uint32_t kControlRegister = 0xF010000E;
    static constexpr uint32_t kEvaluationPeriod = 604800;  // a week
    static constexpr uint8_t kStandardTime = 1;
    static constexpr uint8_t kDaylightTime = 2;

    // The clock over the store; databaseEvents null: no central set is ever seen.
    CClock(uint16_t id, CDataBase& store, TX_EVENT_FLAGS_GROUP* databaseEvents);

    // Catalogue helpers: the name, and the id of a name (90 for "CLOCK01", else 0).
    static const char* NameOf();
    static uint16_t IdOf(const char* name);
    // The create function of its factory row: an enabled clock (divider 1) after Init, for id 90
    // only; null otherwise.
    static CPeripheral* Create(const pl_list_entry& entry, CDataBase& store,
                               TX_EVENT_FLAGS_GROUP* databaseEvents);

    // Clears bit 0 of the control register, takes controllerLocalTime as the local time,
    // repairs a rule code outside 1-20 to 3, records the globalTime of the registers (the
    // time the controller went off); state 2 (READING).
    bool Init();
    // The clock cycle: nothing before Init.
    void Poll() override;

    // False until the first poll.
    bool GetLocalTime(uint32_t* seconds) const;
    bool GetLocalDateTime(std::tm* out) const;
    // Seconds between the globalTime saved before the start and the first poll's time.
    bool GetPowerOffTime(uint32_t* seconds) const;
    // The next evaluation takes an hour off the global time when daylight time is in effect (a
    // local time entered as standard time).
    bool RequestDstAdjust();
    // Letters 89 (globalLocalTimeDifferential written) and 90 (controllerStandardTimeZone
    // written): applied by the evaluation two polls later.
    void MarkDifferentialSet() { differentialSet_ = 1; }
    void MarkZoneChanged() { zoneChanged_ = 1; }

private:
    bool TakeCentralSet();
    bool CentralSetPending() const;
    void ReadBoardClock();
    void Evaluate();
    // Steps a to f of a re-evaluation.
    void Reevaluate();
    int32_t Zone() const;
    // The rule code, maxDaylightSavingEvents and dstTable, hashed.
    uint32_t RuleFingerprint() const;
    void SetZone(int64_t zone);

    CDataBase& store_;
    TX_EVENT_FLAGS_GROUP* databaseEvents_;
    dst::Windows windows_;
    uint32_t global_ = 0;
    uint32_t local_ = 0;
    uint32_t powerOff_ = 0;
    int64_t nextEvaluation_ = 0;
    uint32_t evaluatedRule_ = 0;  // RuleFingerprint at the last evaluation
    uint8_t evaluateNow_ = 1;
    uint8_t differentialSet_ = 0;
    uint8_t zoneChanged_ = 0;
    uint8_t adjustRequest_ = 0;
    uint8_t valid_ = 0;
};
