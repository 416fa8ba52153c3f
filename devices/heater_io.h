#pragma once
// CHeaterIO: a sign-housing heater on a DC I/O board. Control peripherals 534 (following
// climate output 3, bit 19) and 542 (output 4, bit 18), class code 21, drive their points and
// own a climate row of kind 7 ("HEATER PASSED"); sense peripherals 538 and 546, class code 22,
// confirm them ("HEATER FAILED" when the sense disagrees). No list entry builds one: Create is
// called with the board, the packed points (point 24 + n in bit n) and their direction.

#include <cstdint>

#include "devices/climate_io.h"

class CHeaterIO : public CClimateIO {
public:
    static constexpr uint8_t kControlClass = 21;
    static constexpr uint8_t kSenseClass = 22;
    static constexpr uint8_t kRowKind = 7;

    // Null for an id of neither role, a board that is not live or points it refuses.
    static CHeaterIO* Create(uint16_t id, uint16_t boardId, uint32_t packedPoints, bool outputs,
                             const Services& services);
    static const char* NameOf(uint16_t id);

    void SetOutput(uint8_t on) override;

private:
    CHeaterIO(uint8_t classCode, uint16_t id, uint32_t followedBit, const Services& services);

    void RegisterRow() override;
    void CommError() override;
    void Recovered() override;
    void Judge(bool pass) override;
};
