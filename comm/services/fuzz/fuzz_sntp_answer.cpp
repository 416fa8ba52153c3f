// The SNTP client's check of an answer: any octets against any last request and last answer.
// An accepted answer repeats the request's transmit time, differs from the last answer, is not a
// kiss-o'-death (stratum 0) and never gives a negative delay.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "comm/services/sntp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = CSNTP_Client::kPacketRecord * 2 + 4;
    if (size < kHead) {
        return 0;
    }
    uint8_t request[CSNTP_Client::kPacketRecord];
    uint8_t last[CSNTP_Client::kPacketRecord];
    std::memcpy(request, data, sizeof request);
    std::memcpy(last, data + sizeof request, sizeof last);
    uint32_t t4 = 0;
    std::memcpy(&t4, data + 2 * CSNTP_Client::kPacketRecord, 4);
    SntpAnswer answer;
    const SntpCheck check = SntpCheckAnswer(data + kHead, size - kHead, request, last, t4, &answer);
    if (check == SntpCheck::kAccepted &&
        (answer.delay < 0 || size - kHead < kNtpPacketSize ||
         std::memcmp(data + kHead + 24, request + 40, 8) != 0 ||
         std::memcmp(data + kHead + 40, last + 40, 8) == 0 || data[kHead + 1] == 0)) {
        __builtin_trap();
    }
    return 0;
}
