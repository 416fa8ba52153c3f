/*
 * Parses and holds the board's light level. Level rereads the watched file under a mutex on each
 * call and keeps the last good number in an atomic, which SetLevel also writes.
 */
#include "platform/sim/photocell.h"

#include <cerrno>
#include <cstdio>

namespace sim {

bool ParseLightLevel(const char* text, size_t length, uint16_t* level) {
    // Leading spaces and tabs are skipped and the digits end at the first other character: "
    // 70000\n" gives 65535, "12ab" gives 12, and "-5" or empty text gives false.
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    if (i == length || text[i] < '0' || text[i] > '9') {
        return false;
    }
    uint32_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + uint32_t(text[i] - '0');
        if (value > 0xFFFF) {
            value = 0xFFFF;  // stays cut however many digits follow
        }
    }
    *level = uint16_t(value);
    return true;
}

void Photocell::WatchFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
}

uint16_t Photocell::Level() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!path_.empty()) {
        // Other open errors change nothing; only a missing file resets the level to daylight.
        if (std::FILE* f = std::fopen(path_.c_str(), "r")) {
            char text[32];
            const size_t n = std::fread(text, 1, sizeof text, f);
            std::fclose(f);
            uint16_t level = 0;
            if (ParseLightLevel(text, n, &level)) {
                level_.store(level);
            }
        } else if (errno == ENOENT) {
            level_.store(kDaylight);  // the operator took the file away
        }
    }
    return level_.load();
}

Photocell& BoardPhotocell() {
    static Photocell photocell;
    return photocell;
}

}  // namespace sim
