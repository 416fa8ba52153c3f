#pragma once
// CIO_BasedPeripheral (class 24): the small site functions wired to points of a DC I/O board,
// one class whose peripheral id picks the function: surge-suppressor contacts reported as power
// supplies (75-80), message switches (560 one input a position, 570 with an activation input,
// 580 binary-coded with an activation input, 650 binary-coded), the blank button (640) and its
// indicator (641), the fault/OK lamps (670), the number of the current message on outputs
// (671), flow sensors (710-719, 850-863) and power-sense inputs (720, 749, claims only).
//
// Each owns a dcio_bridge to its board and at most two claims. Update runs after each data
// reply of the board (on the peripheral task's thread: the board processes its replies there),
// Poll at the peripheral's divider. The switches and the button request messages through
// activation slot 6 with source mode 3 (external) and origin 2. A switch position p asks for
// entry p of the switch message table (a 5-octet message id code), or for changeable message
// p + offset + 1 when the entry is empty; a request beyond changeable message 500, or an entry
// of another length, activates nothing.

#include <cstdint>

#include "devices/dcio_bridge.h"
#include "devices/peripheral_tables.h"
#include "devices/power_supply_table.h"
#include "peripherals/peripheral.h"
#include "peripherals/pl_factory.h"
#include "render/msg_activation_code.h"

class CIO_BasedPeripheral : public CPeripheral {
public:
    static constexpr uint8_t kClassCode = 24;
    static constexpr uint32_t kNone = CPeripheralTables::kNone;
    static constexpr uint8_t kSwitchPriority = 190;
    static constexpr uint8_t kBlankPriority = 255;
    static constexpr uint32_t kActivationSlot = 6;
    static constexpr uint32_t kSourceModeExternal = 3;
    static constexpr uint32_t kOriginExternal = 2;
    static constexpr uint32_t kPositions = 50;
    static constexpr uint32_t kChangeableMessages = 500;
    static constexpr uint32_t kBlankButtonTrap = 5;
    static constexpr uint8_t kDebounce = 20;

    // Ids.
    static constexpr uint16_t kFirstSurge = 75;
    static constexpr uint16_t kLastSurge = 80;
    static constexpr uint16_t kSwitchBinary = 560;
    static constexpr uint16_t kSwitchBinaryAct = 570;
    static constexpr uint16_t kSwitchBcdAct = 580;
    static constexpr uint16_t kBlankSwitch = 640;
    static constexpr uint16_t kBlankIndicator = 641;
    static constexpr uint16_t kSwitchBcd = 650;
    static constexpr uint16_t kFaultOkLamps = 670;
    static constexpr uint16_t kCurrentMessage = 671;

    struct Services {
        CPeripheralTables& tables;
        CPowerSupplyTable& power;
        // An enterprise-specific trap with sysLocation and globalTime (null: none).
        int (*sendTrap)(uint32_t specific) = nullptr;
    };

    CIO_BasedPeripheral(uint16_t id, const Services& services);
    // Releases its claims and its rows, then leaves the board.
    ~CIO_BasedPeripheral() override;

    // The factory row of class 24 (descriptor fields by id, hexadecimal).
    static CPeripheral* Create(const pl_list_entry& entry, const Services& services);
    static const char* IoFunctionName(uint16_t id);
    static uint16_t IoFunctionId(const char* name);

    // Attaches to the board, claims, registers its rows; false: INIT ERROR.
    bool Init(uint16_t id, uint16_t boardId, const interface_cfg* claim1,
              const interface_cfg* claim2);
    void Poll() override;
    void Update() override;
    uint8_t KindByte() const { return kindByte_; }

    // The priority mode's helpers: the request of the switch's position (blank when none is
    // active); false for two or more positions or one beyond 49.
    bool ReadSwitch(CMsgActivationCode* request);
    bool IsCurrentMessage(const CMsgActivationCode& request) const;

    dcio_bridge& Bridge() { return bridge_; }
    uint32_t Claim1() const { return claim1_; }
    uint16_t PowerHandle() const { return powerHandle_; }
    uint32_t AuxRow() const { return auxRow_; }

    uint8_t ioState = 0;
    uint32_t messageNumber = 0;
    uint8_t activateByPriority = 0;
    uint32_t blankCountdown = 0;
    uint32_t blankDelay = 0;
    uint32_t messageOffset = 0;
    uint8_t momentary = 0;
    uint16_t boardId = 0;
    uint8_t debounce = kDebounce;
    uint32_t selectedPosition = 0;
    uint8_t pointCount = 0;

private:
    static bool IsSurge(uint16_t id) { return id >= kFirstSurge && id <= kLastSurge; }
    static bool IsFlowSensor(uint16_t id) {
        return (id >= 710 && id <= 719) || (id >= 850 && id <= 863);
    }
    bool RegisterAuxRow();
    // The request of switch position p; false when it names no message.
    bool SwitchRequest(uint32_t position, CMsgActivationCode* code) const;
    static void BlankRequest(CMsgActivationCode* code, uint8_t priority);
    void WriteActivation(const CMsgActivationCode& code);
    // Writes the switch request of a position below 50; false for a higher one or no message.
    bool ActivatePosition(uint32_t position);
    void UpdateBinary(uint32_t inputs);
    void UpdateBinaryAct(uint32_t inputs);
    void UpdateBcdAct(uint32_t inputs);
    void UpdateBcd(uint32_t inputs);
    void PollSurge(uint32_t inputs);
    void PollPriority();
    void PollBlankSwitch(uint32_t inputs);
    void PollIndicator();
    void PollLamps();
    void PollCurrentMessage();
    void WriteOutputs(uint32_t bits) { bridge_.WriteOutputs(claim1_, bits); }
    CDataBase& Store() const { return services_.tables.Store(); }

    Services services_;
    uint32_t claim1_ = 0;
    uint32_t claim2_ = 0;
    dcio_bridge bridge_;
    uint32_t auxRow_ = kNone;
    uint16_t powerHandle_ = 0;
    uint32_t climateRow_ = kNone;
    uint32_t fanBit_ = kNone;
    uint8_t kindByte_ = 2;
};
