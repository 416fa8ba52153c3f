// Runs a sequence of store operations decoded from the input: ids, widths, values, flags and
// string bytes as a remote writer could choose them (the brightness table parser included).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "database/testing/raw_data_base.h"
#include "database/testing/recording_journal.h"
#include "database/testing/recording_notify_sink.h"
#include "store/data_base.h"

namespace {
// Reads big-endian fields and yields zero bytes once the input runs out, so every operation
// decodes fully even from a cut-short tail.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint32_t Take(unsigned bytes) {
        uint32_t value = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            value = value << 8 | (pos < size ? data[pos++] : 0);
        }
        return value;
    }
    bool Done() const { return pos >= size; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once and kept across inputs, so state carries over from one input to the next. The
    // journal and the sink are set to count only and wired in again on every call.
    static auto db = [] {
        auto d = std::make_unique<RawDataBase>(0x10000);
        d->SetNotificationEnabled(true);
        return d;
    }();
    static RecordingJournal journal;
    static RecordingNotifySink sink;
    journal.SetCountOnly(true);
    sink.SetCountOnly(true);
    db->SetJournal(&journal);
    db->SetNotifySink(&sink);

    Reader in{data, size};
    while (!in.Done()) {
        const uint32_t op = in.Take(1);
        // Modulo 3 includes kNone, which every accessor refuses.
        const DbImage image = static_cast<DbImage>(in.Take(1) % 3);
        // Ids near the interesting objects as often as anywhere else.
        uint32_t id = in.Take(4);
        if (op & 0x80) {
            // With op's top bit set, id falls in 34252..34315, 32 either side of
            // dmsIllumBrightnessValues at 34284.
            id = 34284 + (id % 64) - 32;
        }
        // Widths 0 to 5 include 0, 3 and 5, which no object has, and the 4-bit mask reaches every
        // combination of the four DbSetFlags bits.
        const uint32_t width = in.Take(1) % 6;
        const uint32_t flags = in.Take(1) & 0xF;
        switch (op % 5) {
            case 0:
                db->SetInt(id, width, in.Take(4), image, flags);
                break;
            case 1: {
                // The length is capped at the bytes left, and those bytes are consumed as the
                // string, so the next operation starts after them.
                const uint32_t length = in.Take(2) % 2100;
                const size_t available = in.size - in.pos;
                const uint32_t n = length < available ? length : static_cast<uint32_t>(available);
                db->SetString(id, 4, data + in.pos, n, image, flags);
                in.pos += n;
                break;
            }
            case 2:
                db->GetInt(id, width, image);
                break;
            case 3: {
                uint32_t length = 0;
                const char* text = db->GetString(id, 4, image, &length);
                // Reading one byte through a volatile variable forces the access, so a returned
                // pointer or length that is out of range actually gets touched.
                volatile char sinkByte = length != 0 ? text[length - 1] : text[0];
                (void)sinkByte;
                break;
            }
            default:
                db->SetRegisterTime(id, width, in.Take(4), image, flags);
                break;
        }
    }
    return 0;
}
