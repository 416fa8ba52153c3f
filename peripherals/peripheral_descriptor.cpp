/*
 * Splits a comma-separated descriptor into at most eight bounded tokens and converts each with
 * HexStringToUint; the one-argument form fills the shared g_PeripheralArgs.
 */
#include "peripherals/peripheral_descriptor.h"

#include <cstring>

#include "runtime/text_util.h"

uint32_t g_PeripheralArgs[kPeripheralArgCount] = {};

size_t ParsePeripheralDescriptor(const char* text, uint32_t (&args)[kPeripheralArgCount]) {
    char tokens[kPeripheralArgCount][kPeripheralFieldChars + 1] = {};
    std::memset(args, 0, sizeof args);
    if (text == nullptr) {
        return 0;
    }
    size_t field = 0;
    size_t used = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ',') {
            ++field;
            used = 0;
            continue;
        }
        // Characters of fields beyond the eighth, or beyond a field's 39th, go nowhere.
        if (field < kPeripheralArgCount && used < kPeripheralFieldChars) {
            tokens[field][used++] = *c;
        }
    }
    // For "42100,1" the loop ends with field at 1, so only args[0] and args[1] are converted and
    // the rest keep the memset zeros.
    for (size_t i = 0; i < kPeripheralArgCount && i <= field; ++i) {
        args[i] = HexStringToUint(tokens[i]);
    }
    // Commas plus one, even past eight fields: nine fields return 9 while only eight values are
    // written.
    return field + 1;
}

size_t ParsePeripheralDescriptor(const char* text) {
    return ParsePeripheralDescriptor(text, g_PeripheralArgs);
}
