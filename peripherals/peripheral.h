#pragma once
// CPeripheral: the base of every peripheral (sensors, I/O boards, the clock, the front-panel
// manager, the file peripherals). The peripheral task polls each enabled one at its own divider
// and copies its health into the peripheral list.

#include <cstdint>

#include "runtime/post_office.h"

class CPeripheral {
public:
    // List slot of a fixed peripheral, built by the task itself rather than from the list.
    static constexpr uint16_t kFixedSlot = 0xFFFF;

    enum State : uint8_t {
        kSettingUp = 0,
        kInitError = 1,
        kReading = 2,
        kCommError = 3,
        kUnknown = 4,
        kReadingAgain = 5,
        kValid = 6,
    };
    // Peripheral-list status of a state (ListStatus).
    enum ListState : uint8_t { kListOk = 0, kListInitError = 1, kListCommError = 2 };

    CPeripheral(uint8_t classCode, uint16_t peripheralId);
    CPeripheral(const CPeripheral&) = delete;
    CPeripheral& operator=(const CPeripheral&) = delete;
    // Raises bit 0x40 of the "database" event group (through the hook below).
    virtual ~CPeripheral();

    virtual const char* GetBusName() { return ""; }
    virtual uint32_t GetCanId() { return 0; }
    virtual uint32_t GetSubAddress() { return 0; }
    // Letters 127 and 128 addressed to this peripheral.
    virtual void HandleLetter(const letter_s& /*letter*/) {}
    // One unit of work, when the divider has expired.
    virtual void Poll() = 0;
    virtual void Update() {}
    // A peripheral timer of this peripheral fired with its code.
    virtual void OnTimerEvent(uint32_t /*code*/) {}
    // "%s is currently %s\n" with the catalogue name of the id and "enabled" or "disabled".
    virtual void PrintStatus();
    virtual void SetEnabled(uint8_t on) { enabled = on; }

    // The state's text; true only for state 6 (valid).
    bool GetStateText(const char** text) const;
    bool IsValid() const { return state == kValid; }
    // 1 for INIT ERROR, 2 for COMM ERROR, else 0.
    uint8_t ListStatus() const;
    // One pass of the task over an enabled peripheral: the counter counts up to the divider;
    // true when it got there (the counter then restarts and the peripheral is due a poll).
    bool CountPass();

    const char* name = "        ";
    uint8_t classCode;
    uint16_t peripheralId;
    uint16_t spare = 0;
    uint16_t listSlot = 0;
    uint16_t pollDivider = 0;
    uint16_t pollCounter = 0;
    uint8_t enabled = 0;
    uint8_t onCan = 0;  // 1 for a peripheral on a CAN bus
    uint8_t state = kSettingUp;
};

// Called by every peripheral's destructor (the "database" event bit 0x40); null: nothing.
void PeripheralSetDestroyHook(void (*hook)());
