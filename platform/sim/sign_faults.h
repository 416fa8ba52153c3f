#pragma once
// Faults of the running board's sign from a file: the operator writes dead LEDs into the board
// directory's "sign-faults", one a line, and the sign's modules fail them from the next module
// query on (as the pixel test makes). Lines:
//
//   # a comment; blank lines are skipped
//   dead COLUMN ROW [red|green|blue|all]
//
// COLUMN and ROW count the sign's pixels from 1 (column 1 at the left, row 1 at the top), as the
// pixel failure table does; without a colour all three fail. A line that does not read so, or
// names no LED of the sign, is ignored with a message. The file's dead LEDs replace those of its
// last reading; without the file none of them stays.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace sim {

class ModuleBus;

struct DeadLed {
    unsigned column;  // from 1
    unsigned row;     // from 1
    unsigned colour;  // 0 red, 1 green, 2 blue
};

struct SignFaults {
    std::vector<DeadLed> dead;
    // One message per ignored line: "sign-faults:LINE: ..."
    std::vector<std::string> problems;
};

// The faults a file's text names; a colour "all" gives three LEDs.
SignFaults ParseSignFaults(const char* text, size_t length);

class SignFaultsFile {
public:
    // Watches the file (empty: none).
    void WatchFile(const std::string& path);
    // When the file changed since the last call (or went): the LEDs of its last reading
    // recover, its new ones fail; the messages of the ignored lines go to `report` (stderr when
    // null).
    void Apply(ModuleBus& bus, std::vector<std::string>* report = nullptr);

private:
    struct Stamp {
        bool present = false;
        ino_t inode = 0;
        off_t size = 0;
        long seconds = 0;
        long nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp StampNow() const;

    std::string path_;
    Stamp applied_;
    bool everApplied_ = false;
    std::vector<DeadLed> failed_;
};

}  // namespace sim
