// Removing row 0 of a full power supply table (255 rows, what dmsPowerNumRows counts): every
// row behind it moves down (description, voltage, manufacturer status, status and type, each a
// notified write into the store: about 1,270 writes), the last row is cleared and the failure
// map, the power bit and the type summary are rebuilt (budget: under 50 ms). Each iteration
// registers the row again at the end (not counted), on a kernel thread (the table's mutex).
#include <benchmark/benchmark.h>
#include <time.h>

#include <vector>

#include "devices/power_supply_table.h"
#include "devices/tests/sensor_store.h"
#include "peripherals/bench/can_bench_board.h"

namespace {

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void RemoveFirstRow(benchmark::State& state) {
    CanBenchBoard board;
    board.Start();
    testing_support::SensorStore s;
    s.store.SetNotificationEnabled(true);
    CPowerSupplyTable table(s.store);
    std::vector<uint16_t> handles;
    board.Run([&] {
        table.Init();
        for (uint32_t i = 0; i < CPowerSupplyTable::kMaxRows; ++i) {
            uint16_t handle = 0;
            table.RegisterPowerSupply(&handle, "SURGE SUPPRESSOR", "SURGE PASSED",
                                      uint8_t(1 + i % 7));
            handles.push_back(handle);
            if (i % 3 == 0) {
                table.SetPowerSupplyError(handle, 3, "SURGE FAILED");
            }
        }
    });
    size_t first = 0;
    for (auto _ : state) {
        double seconds = 0;
        board.Run([&] {
            const double start = ThreadSeconds();
            table.UnRegisterPowerSupply(handles[first]);
            seconds = ThreadSeconds() - start;
            uint16_t handle = 0;
            table.RegisterPowerSupply(&handle, "SURGE SUPPRESSOR", "SURGE PASSED", 2);
            handles.push_back(handle);
        });
        ++first;
        state.SetIterationTime(seconds);
    }
    state.counters["rows"] = double(s.store.Get(dbo::dmsPowerNumRows));
    board.Run([&] {});
    board.Stop();
}

BENCHMARK(RemoveFirstRow)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
