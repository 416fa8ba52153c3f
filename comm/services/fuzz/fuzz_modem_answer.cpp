// Feeds arbitrary modem answers through the modem task's clean-up and classification: the copy
// of printable octets into each of its answer texts, the echo removal for each command, the cut
// at "OK", the carrier and the signal strength. Every text must stay terminated within its size
// and hold only what the copy keeps; the carrier is one of the eight; a signal is a dBm value.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "comm/services/modem_answer.h"

namespace {

const char* const kCommands[] = {"ATI3\r",        "ATI0\r", "AT*NETOP?\r", "AT*NETPHONE?\r",
                                 "AT*NETRSSI?\r", "ATE0\r", "73920\r",     "AT&W\r"};
const size_t kSizes[] = {35, 36, 50, 30, 20, 201, 1};

bool Kept(char c) {
    return (c >= 0x20 && c <= 0x7E) || c == '\r' || c == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 400) {
        return 0;
    }
    const char* command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
    for (const size_t capacity : kSizes) {
        char text[256];
        std::memset(text, 0x55, sizeof text);
        ModemCopyAnswer(data + 1, size - 1, text, capacity);
        const size_t length = strnlen(text, capacity);
        if (length >= capacity || text[capacity] != 0x55) {
            __builtin_trap();
        }
        for (size_t i = 0; i < length; ++i) {
            if (!Kept(text[i])) {
                __builtin_trap();
            }
        }
        ModemDropEcho(text, command);
        if (std::strlen(text) > length) {
            __builtin_trap();
        }
        if (ModemCutAtOk(text) && (std::strchr(text, '\r') || std::strchr(text, '\n'))) {
            __builtin_trap();
        }
        if (ModemClassifyCarrier(text) > kCarrierRogers) {
            __builtin_trap();
        }
        int16_t dbm = 1;
        if (ModemReadSignal(text, &dbm) && (dbm > 0 || dbm < -32767)) {
            __builtin_trap();
        }
    }
    return 0;
}
