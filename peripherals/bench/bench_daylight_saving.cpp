// One evaluation of the daylight-saving windows (this year's and next year's) for each of the
// twenty rule codes, as the clock makes it on the peripheral task's pass (goal: under 50 us).
// Codes 1 and 20 read a row of their own (the second Sunday of March to the first of November);
// the instant moves on by a day and a quarter each time, through the years 2000 to 2100.
#include <benchmark/benchmark.h>

#include <memory>

#include "peripherals/daylight_saving.h"
#include "runtime/debug_print.h"
#include "store/data_base.h"

namespace {

constexpr uint32_t kFrom = 946684800;  // 2000-01-01
constexpr uint32_t kTo = 4102444800;   // 2100-01-01
constexpr uint32_t kStep = 108000;     // a day and a quarter

void DaylightSavingWindows(benchmark::State& state) {
    DebugSetSink([](const char*) {});  // code 11 prints its month 0
    auto store = std::make_unique<CDataBase>(64 * 1024);
    store->SetValidationEnabled(false);
    const auto code = static_cast<uint32_t>(state.range(0));
    store->Set(dbo::globalDaylightSaving, code, 0);
    store->Set(dbo::controllerStandardTimeZone, static_cast<uint32_t>(-21600), 0);
    store->Set(dbo::maxDaylightSavingEvents, 10, 0);
    const uint32_t begin[] = {3, 2, 1, 1, 7200};
    const uint32_t end[] = {11, 1, 1, 1, 7200};
    const DbObject* beginFields[] = {&dbo::dstBeginMonth, &dbo::dstBeginOccurrences,
                                     &dbo::dstBeginDayOfWeek, &dbo::dstBeginDayOfMonth,
                                     &dbo::dstBeginSecondsToTransition};
    const DbObject* endFields[] = {&dbo::dstEndMonth, &dbo::dstEndOccurrences,
                                   &dbo::dstEndDayOfWeek, &dbo::dstEndDayOfMonth,
                                   &dbo::dstEndSecondsToTransition};
    for (int i = 0; i < 5; ++i) {
        store->Set(*beginFields[i], begin[i], 0);
        store->Set(*endFields[i], end[i], 0);
    }
    dst::Windows windows(*store);
    uint32_t global = kFrom;
    for (auto _ : state) {
        windows.Compute(global);
        benchmark::DoNotOptimize(windows.InEffect(global));
        global = global < kTo ? global + kStep : kFrom;
    }
    DebugSetSink(nullptr);
}
BENCHMARK(DaylightSavingWindows)->DenseRange(1, 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
