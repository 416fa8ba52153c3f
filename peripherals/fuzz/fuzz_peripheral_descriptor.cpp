// Arbitrary descriptor texts (NUL-terminated at the input's first NUL): the parser counts the
// fields, stays within its buffers, and each of the first eight values is the hexadecimal value
// of the field's first 39 characters (other characters count as digit 0).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "peripherals/peripheral_descriptor.h"
#include "runtime/text_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* cText = text.c_str();  // up to the first NUL
    uint32_t args[kPeripheralArgCount];
    const size_t fields = ParsePeripheralDescriptor(cText, args);

    size_t commas = 0;
    std::string fieldTexts[kPeripheralArgCount];
    for (const char* c = cText; *c != '\0'; ++c) {
        if (*c == ',') {
            ++commas;
        } else if (commas < kPeripheralArgCount) {
            fieldTexts[commas] += *c;
        }
    }
    if (fields != commas + 1) {
        std::abort();
    }
    for (size_t i = 0; i < kPeripheralArgCount; ++i) {
        const std::string cut = fieldTexts[i].substr(0, kPeripheralFieldChars);
        if (args[i] != HexStringToUint(cut.c_str())) {
            std::abort();
        }
    }
    return 0;
}
