// Arbitrary aux-io index texts (not NUL-terminated, NULs inside): reading stays within the
// text and the value array, and the values read, written back as text, read the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "peripherals/aux_io_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first octet picks the room for values; the text is a copy of exactly its length, so
    // a read past it is caught.
    const size_t capacity = data[0] % 40;
    std::vector<char> text(data + 1, data + size);
    std::vector<uint32_t> values(capacity);
    const size_t count = ParseAuxIoIndexList(text.data(), text.size(), values.data(), capacity);
    if (count > capacity) {
        std::abort();
    }
    std::vector<char> out(kAuxIoIndexTextSize);
    const long length = FormatAuxIoIndexList(values.data(), count, out.data(), out.size());
    if (length < 0) {
        return 0;  // too many values for one stored text
    }
    std::vector<uint32_t> again(count + 1);
    const size_t reread =
        ParseAuxIoIndexList(out.data(), static_cast<size_t>(length), again.data(), again.size());
    if (reread != count) {
        std::abort();
    }
    for (size_t i = 0; i < count; ++i) {
        if (again[i] != values[i]) {
            std::abort();
        }
    }
    return 0;
}
