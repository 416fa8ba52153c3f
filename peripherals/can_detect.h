#pragma once
// can_detect: the auto-detect utility, a device that sends the identification request to a list
// of probe identifiers and records, once each, every {identifier, sub-address} that answers at
// an identifier of its range + 128. The results have a fixed capacity (the interrupt side fills
// them); answers beyond it are counted as dropped.

#include <cstdint>

#include "peripherals/can_device.h"

class can_core;

class can_detect : public can_device {
public:
    static constexpr uint32_t kMaxResults = 64;
    static constexpr uint8_t kIdentificationRequest[8] = {0x02, 0x01, 0x01, 0x00,
                                                          0x00, 0x00, 0x00, 0x00};

    // Named "auto detect utility N" with a process-wide running number.
    explicit can_detect(can_core* core);
    // Stops and empties the results.
    ~can_detect() override;

    bool Accept(const can_packet& packet) override;
    bool Receive(const can_packet& packet) override;

    // Refused while running or without probes. Registers with the core, then sends one
    // identification request per probe identifier, a tick apart. Returns the running flag.
    bool Start(uint8_t kind, const char* name, uint32_t low, uint32_t high,
               const uint32_t* probeIds, uint32_t count);
    // Unregisters; false once stopped.
    bool Stop();
    // Both false while running and past the end.
    bool FirstResult(uint32_t* id, uint8_t* sub);
    bool NextResult(uint32_t* id, uint8_t* sub);

    bool IsRunning() const { return running_ != 0; }
    uint32_t ResultCount() const { return count_; }
    uint32_t resultsDropped = 0;

private:
    can_core* core_;
    uint8_t running_ = 0;
    char name_[25] = {};
    uint32_t ids_[kMaxResults] = {};
    uint8_t subs_[kMaxResults] = {};
    uint32_t count_ = 0;
    uint32_t position_ = 0;

    static int counter_;
};
