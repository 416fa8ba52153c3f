#pragma once
// CPowerSupplyTable: the sign's power supply status table. The I/O peripherals that sense a
// supply register a row and report its errors and voltage by the handle they got; rows stay
// packed from row 0 in registration order. Beside the rows it keeps dmsPowerNumRows, the
// failure map (bit row mod 8 of octet row / 8), bit 0x4 of shortErrorStatus and the two-octet
// summary by supply type (nvdotSupplyStatus), and sends enterprise-specific trap 4 once per
// failure episode. Every operation takes the table's mutex (created by Init, or at the first
// use on a kernel thread); without it it prints its message and changes nothing.

#include <cstdint>
#include <vector>

#include "ntcip/trap_record.h"
#include "platform/kernel/tx_api.h"
#include "store/data_base.h"

class CPowerSupplyTable {
public:
    // dmsPowerNumRows counts in one octet (0..255): a 256th row could not be counted, and the
    // rows past the count could not be reached.
    static constexpr uint32_t kMaxRows = 255;
    static constexpr uint32_t kPowerError = 0x4;  // shortErrorStatus
    static constexpr uint8_t kStatusOk = 2;
    static constexpr uint32_t kFailureTrap = 4;

    // An enterprise-specific trap with sysLocation and globalTime, then the extra variables.
    using SendTrapFn = int (*)(uint32_t specific, const trap_varbind* extra, uint32_t count);

    explicit CPowerSupplyTable(CDataBase& store, SendTrapFn sendTrap = nullptr);
    ~CPowerSupplyTable();
    CPowerSupplyTable(const CPowerSupplyTable&) = delete;
    CPowerSupplyTable& operator=(const CPowerSupplyTable&) = delete;

    // Creates the mutex "Power Supply Table Mutex" (on a kernel thread or at start-up).
    bool Init();

    // False when 255 rows are in use; else the new handle and a row at the end (status 2,
    // voltage 0).
    bool RegisterPowerSupply(uint16_t* handle, const char* description, const char* mfrStatus,
                             uint8_t type);
    // The rows behind it move down one; the last row is cleared. An unknown handle: nothing.
    void UnRegisterPowerSupply(uint16_t handle);
    void SetPowerSupplyError(uint16_t handle, uint8_t status, const char* mfrStatus);
    void ClearPowerSupplyError(uint16_t handle, const char* mfrStatus);
    void SetPowerSupplyVoltage(uint16_t handle, uint16_t voltage);

    // The row of a handle, or -1.
    int RowOf(uint16_t handle) const;
    uint32_t Rows() const { return uint32_t(records_.size()); }
    bool TrapLatched() const { return latch_ != 0; }

private:
    struct Record {
        uint16_t handle;
        uint16_t row;
    };
    class Lock;

    Record* Find(uint16_t handle);
    bool InUse(uint16_t handle) const;
    std::vector<uint8_t> ReadMap() const;
    void WriteMap(std::vector<uint8_t> map);
    void SetErrorBit(bool on);
    // The failure map, the error bit and the type summary from the rows' statuses.
    void RefreshSummaries();
    void WriteTypeSummary();
    bool TextStarts(const DbObject& column, uint32_t row, const char* prefix) const;
    void SetText(const DbObject& column, uint32_t row, const char* text);
    void CopyRow(uint32_t from, uint32_t to);
    void ClearRow(uint32_t row);
    void SendFailureTrap();

    CDataBase& store_;
    SendTrapFn sendTrap_;
    std::vector<Record> records_;
    uint16_t lastHandle_ = 0;
    uint8_t latch_ = 0;
    TX_MUTEX mutex_{};
    bool created_ = false;
};
