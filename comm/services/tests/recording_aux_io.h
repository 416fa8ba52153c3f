#pragma once
// An aux io row for the modem task's tests: records what the task registers, writes and gives
// back.

#include <cstdint>
#include <string>
#include <vector>

#include "comm/services/modem_aux_io.h"

namespace modem_test {

class RecordingAuxIo : public ModemAuxIo {
public:
    bool RegisterPort(uint32_t* row, uint8_t portType, uint8_t direction, uint8_t resolution,
                      const char* description) override {
        registered = true;
        this->row = *row;
        if (handOut != kAsked) {
            *row = handOut;
        }
        type = portType;
        this->direction = direction;
        this->resolution = resolution;
        this->description = description;
        return true;
    }
    void UnregisterPort(uint32_t row) override { unregistered.push_back(row); }
    bool SetValue(uint32_t row, uint32_t value) override {
        values.push_back(value);
        valueRows.push_back(row);
        return true;
    }

    static constexpr uint32_t kAsked = ~0u;
    uint32_t handOut = kAsked;  // the row the table hands out (kAsked: the one asked for)

    bool registered = false;
    uint32_t row = ~0u;  // asked for
    uint8_t type = 0, direction = 0, resolution = 0;
    std::string description;
    std::vector<uint32_t> values;
    std::vector<uint32_t> valueRows;
    std::vector<uint32_t> unregistered;
};

}  // namespace modem_test
