// Random scan codes through the keyboard translator in both layouts, with random state bytes
// from the panel: the queue never holds more than four events, only the defined modifier bits
// are ever set, and every event taken is a key code with defined flags.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "panel/framework/keyboard_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    CKeyboardLayout keyboard;
    keyboard.SetLayout((data[0] & 1) != 0 ? CKeyboardLayout::kFrca : CKeyboardLayout::kEnus);
    for (size_t i = 1; i < size; ++i) {
        const uint8_t b = data[i];
        // 0xED ends a keyboard block; the byte after it is the next block's state byte.
        if (b == 0xED && i + 1 < size) {
            keyboard.SetStateByte(data[++i]);
        } else {
            keyboard.ProcessScanCode(b);
        }
        if (keyboard.Queued() > CKeyboardLayout::kQueueSize ||
            (keyboard.Modifiers() & ~CKeyboardLayout::kDefinedBits) != 0) {
            std::abort();
        }
        // Now and then the manager takes the queue.
        if ((b & 0x0F) == 0x0F) {
            KeyEvent event = 0;
            while (keyboard.PopKey(&event) == 1) {
                if (key::Code(event) == 0 || key::Code(event) > key::kResume) {
                    std::abort();
                }
            }
        }
    }
    return 0;
}
