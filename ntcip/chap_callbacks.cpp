/*
 * Supplies the CHAP callbacks. The challenge callback hands out the next value of a file-wide
 * identifier counter, the stored CHAP name and 32 to 63 octets from std::rand. Both secret
 * callbacks copy the stored name and secret.
 */
#include "ntcip/chap_callbacks.h"

#include <cstdlib>
#include <cstring>

#include "store/db_services.h"

namespace {

constexpr uint8_t kFirstIdentifier = 10;
constexpr uint32_t kNameSize = 32;
constexpr uint32_t kSecretSize = 64;
constexpr uint32_t kMinChallenge = 32;

// As a uint8_t, after 255 the next challenge wraps to 0.
uint8_t g_identifier = kFirstIdentifier;

// Zero-fills the whole area and copies at most size - 1 characters, so the result is always
// terminated; a null text leaves it empty.
void Copy(char* out, const char* text, uint32_t size) {
    std::memset(out, 0, size);
    if (text != nullptr) {
        std::strncpy(out, text, size - 1);
    }
}

}  // namespace

int chap_challenge_callback(uint8_t* value, uint32_t* length, uint8_t* identifier, char* name) {
    *identifier = ++g_identifier;
    Copy(name, db_get_chap_name(), kNameSize);
    uint32_t n = 0;
    while (n == 0) {
        n = uint32_t(std::rand()) & 63u;
    }
    // Doubling a nonzero 1..63 lands in 32..63: 5 becomes 10, 20, then 40, and 1 becomes 32.
    while (n < kMinChallenge) {
        n *= 2;
    }
    for (uint32_t i = 0; i < n; ++i) {
        value[i] = uint8_t(std::rand());
    }
    *length = n;
    return 0;
}

int chap_secret_callback(char*, char* name, char* secret) {
    Copy(name, db_get_chap_name(), kNameSize);
    Copy(secret, db_get_chap_secret(), kSecretSize);
    return 0;
}

int chap_secret_callback2(char* unused, char* name, char* secret) {
    return chap_secret_callback(unused, name, secret);
}

void ChapCallbacksReset() {
    g_identifier = kFirstIdentifier;
}
