// The daylight-saving evaluation on arbitrary rule codes, zones, dstTable rows and instants:
// every value of every field, rows beyond the table, times at both ends of the 32-bit seconds.
// The windows are computed without reading past a table and obey the rule's fixed points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "peripherals/daylight_saving.h"
#include "runtime/debug_print.h"
#include "store/data_base.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t Take(unsigned octets) {
        uint32_t value = 0;
        for (unsigned i = 0; i < octets; ++i) {
            value = value << 8 | (at_ < size_ ? data_[at_++] : 0);
        }
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CDataBase* store = [] {
        DebugSetSink([](const char*) {});
        auto* db = new CDataBase(64 * 1024);
        db->SetValidationEnabled(false);
        return db;
    }();
    Input in(data, size);
    store->Set(dbo::globalDaylightSaving, in.Take(1), 0);
    store->Set(dbo::controllerStandardTimeZone, in.Take(4), 0);
    store->Set(dbo::maxDaylightSavingEvents, in.Take(1), 0);
    for (const DbObject* o :
         {&dbo::dstBeginMonth, &dbo::dstBeginOccurrences, &dbo::dstBeginDayOfWeek,
          &dbo::dstBeginDayOfMonth, &dbo::dstEndMonth, &dbo::dstEndOccurrences,
          &dbo::dstEndDayOfWeek, &dbo::dstEndDayOfMonth}) {
        store->Set(*o, in.Take(1), 0);
    }
    for (uint32_t row = 0; row < dbo::dstBeginSecondsToTransition.rows; ++row) {
        store->Set(dbo::dstBeginSecondsToTransition, in.Take(4), 0, row);
        store->Set(dbo::dstEndSecondsToTransition, in.Take(4), 0, row);
    }
    const uint32_t code = store->Get(dbo::globalDaylightSaving);
    const uint32_t global = in.Take(4);

    dst::Windows windows(*store);
    windows.Compute(global);
    const bool daylight = windows.InEffect(global);
    if (store->Get(dbo::dstBeginMonth) == dst::kMonthNever && daylight) {
        std::abort();
    }
    const bool none = code == 0 || code == dst::kCodeOff || code > dst::kMaxCode;
    if (none && (windows.Start() != 0 || windows.End() != 0 || daylight)) {
        std::abort();
    }
    if (store->Get(dbo::globalDaylightSaving) > dst::kMaxCode && !none) {
        std::abort();  // the clock writes only code 3
    }

    int64_t yearStart = 0;
    uint32_t year = 0;
    dst::YearStart(global, &yearStart, &year);
    if (yearStart > global || yearStart + 366 * 86400 <= global || year < 1970 || year > 2106) {
        std::abort();
    }
    int64_t date = 0;
    if (dst::TransitionDate(yearStart, year, in.Take(1), in.Take(1), in.Take(1), in.Take(1),
                            &date) &&
        date < yearStart - 86400) {
        std::abort();  // never before the day before the year
    }
    return 0;
}
