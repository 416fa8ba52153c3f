// Wall time of the database start-up: a first start (factory defaults, font import, CONFIG.XML,
// journal commit) and a start that replays the journal of a first start. Budget of a first start:
// 2 s.

#include <benchmark/benchmark.h>

#include <memory>

#include "database/bench/database_board.h"
#include "database/database_task.h"
#include "database/files/file_config.h"
#include "database/journal/monitor_journal_services.h"
#include "database/testing/memory_journal_services.h"
#include "database/testing/raw_data_base.h"
#include "platform/kernel/kernel.h"
#include "platform/monitor/tests/temp_board.h"
#include "runtime/debug_print.h"
#include "runtime/post_office.h"

namespace {

void BM_FirstStart(benchmark::State& state) {
    DatabaseBoard board;
    for (auto _ : state) {
        state.PauseTiming();
        mon_tfsunlink("CONFIG.XML");
        auto services = std::make_unique<MemoryJournalServices>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(board.Start(*services));
        state.PauseTiming();
        board.Finish();
        services.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstStart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JournalStart(benchmark::State& state) {
    DatabaseBoard board;
    MemoryJournalServices services;
    board.Start(services);
    board.task->Cycle();
    board.Finish();
    for (auto _ : state) {
        services.Reboot();
        benchmark::DoNotOptimize(board.Start(services));
        state.PauseTiming();
        board.Finish();
        g_benchBootRegister = 0;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JournalStart)->Unit(benchmark::kMillisecond)->UseRealTime();

// The board as it boots: a fresh board directory, the journal in the monitor's flash, the
// start-up flow in the start-up context of a stepped kernel; then a second boot that replays it.
void BM_BoardStarts(benchmark::State& state) {
    DebugSetSink([](const char*) {});
    const bool replay = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto temp = std::make_unique<monitor_test::TempBoard>();
        for (int boot = 0; boot < (replay ? 2 : 1); ++boot) {
            auto monitor = temp->Boot(monitor::Flash::kDefaultSize);
            FsMedia media;
            g_FileSystem.Mount(&media, "system drive");
            auto db = std::make_unique<RawDataBase>();
            CFile_Config::AttachDatabase(db.get());
            MonitorJournalServices services;
            CFlashDatabase journal(db.get(), &services);
            PostOffice office;
            DatabaseTaskConfig config;
            config.media = &media;
            config.driver = &g_FileSystem;
            config.readBootRegister = [] { return g_benchBootRegister; };
            config.writeBootRegister = [](uint8_t value) { g_benchBootRegister = value; };
            CDatabaseTask task(office, *db, journal, services, config);
            const bool timed = boot == (replay ? 1 : 0);
            {
                kernel::Kernel kernel;
                if (timed) {
                    state.ResumeTiming();
                }
                kernel.Start([&](void*) { benchmark::DoNotOptimize(task.InitDatabase()); });
                if (timed) {
                    state.PauseTiming();
                }
            }
            CFile_Config::AttachDatabase(nullptr);
            g_FileSystem.Unmount(&media);
        }
        temp.reset();
        state.ResumeTiming();
    }
    DebugSetSink(nullptr);
}
BENCHMARK(BM_BoardStarts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
