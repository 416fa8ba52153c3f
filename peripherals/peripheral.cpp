/*
 * Implements the shared part of every peripheral: the state text and list status derived from
 * state, the poll-divider count, and a destroy hook run by every destructor. The hook is one
 * global pointer, and each call to PeripheralSetDestroyHook replaces it.
 */
#include "peripherals/peripheral.h"

#include "peripherals/peripheral_catalog.h"
#include "runtime/debug_print.h"

namespace {
void (*g_destroyHook)() = nullptr;
}  // namespace

void PeripheralSetDestroyHook(void (*hook)()) {
    g_destroyHook = hook;
}

CPeripheral::CPeripheral(uint8_t code, uint16_t id) : classCode(code), peripheralId(id) {}

CPeripheral::~CPeripheral() {
    if (g_destroyHook != nullptr) {
        g_destroyHook();
    }
}

// kReading and kReadingAgain share one text, and kUnknown or any value outside the enum gives
// UNKNOWN. Text may be null when only validity is wanted.
bool CPeripheral::GetStateText(const char** text) const {
    const char* result = "UNKNOWN";
    switch (state) {
        case kSettingUp:
            result = "SETTING UP";
            break;
        case kInitError:
            result = "INIT ERROR";
            break;
        case kReading:
        case kReadingAgain:
            result = "READING";
            break;
        case kCommError:
            result = "COMM ERROR";
            break;
        case kValid:
            result = "VALID";
            break;
        default:
            break;
    }
    if (text != nullptr) {
        *text = result;
    }
    return state == kValid;
}

uint8_t CPeripheral::ListStatus() const {
    switch (state) {
        case kInitError:
            return kListInitError;
        case kCommError:
            return kListCommError;
        default:
            return kListOk;
    }
}

bool CPeripheral::CountPass() {
    // With divider 3 the counter goes 1, 2, 3, and the third pass returns true and resets it to 0.
    // With divider 0, every pass returns true.
    if (pollCounter < pollDivider) {
        ++pollCounter;
    }
    if (pollCounter < pollDivider) {
        return false;
    }
    pollCounter = 0;
    return true;
}

void CPeripheral::PrintStatus() {
    DebugPrint("%s is currently %s\n", PeripheralCatalog::NameOf(peripheralId),
               enabled != 0 ? "enabled" : "disabled");
}
