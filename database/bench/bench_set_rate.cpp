// The set rate the journal sustains: single-varbind sets (each a write group, as the agent makes
// them) of integers and strings of 1-255 octets, at a fixed rate in simulated time, on a journal
// that starts from a first start's records (factory defaults and fonts). The database task runs
// its cycle once a simulated second (deletion pass, compaction step); while the compaction's copy
// sleeps a tick, a tick's worth of sets goes on, as the agent's threads do meanwhile.
//
// Counters: refused (sets the journal could not take: the rate is held when 0), compactions,
// peak fill of the active file, and the host time the journal and store spend per set.
// Arguments: sets per simulated second, simulated seconds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "database/bench/database_board.h"
#include "store/db_write_group.h"
#include "store/object_ids.h"

namespace {

constexpr uint32_t kTicksPerSecond = 100;
constexpr uint32_t kIntegers = 64;  // 4-byte objects of the dms block

// The flash after a first start, made once.
const MemoryJournalServices::Image& FirstStart(DatabaseBoard& board) {
    static const MemoryJournalServices::Image image = [&board] {
        MemoryJournalServices services;
        board.Start(services);
        board.Finish();
        return services.Snapshot();
    }();
    return image;
}

class SetStream {
public:
    SetStream(RawDataBase& db, uint32_t rate) : db_(db), rate_(rate), rng_(rate) {}

    // One tick's sets.
    void Tick() {
        const uint64_t due = (ticks_ + 1) * rate_ / kTicksPerSecond;
        ++ticks_;
        while (sets_ < due) {
            Set();
        }
    }
    uint64_t ticks() const { return ticks_; }
    uint64_t sets() const { return sets_; }
    uint64_t refused() const { return refused_; }

private:
    void Set() {
        ++sets_;
        DbWriteGroup group(db_);
        const uint32_t pick = rng_() % (kIntegers + dbo::eventClassDescription.rows);
        if (pick < kIntegers) {
            db_.SetInt(1000 + 4 * pick, 4, static_cast<uint32_t>(rng_()), DbImage::kNv,
                       kDbSkipValidation);
        } else {
            const uint32_t row = pick - kIntegers;
            text_.assign(1 + rng_() % 255, static_cast<char>('A' + sets_ % 26));
            db_.SetText(dbo::eventClassDescription, text_.data(),
                        static_cast<uint32_t>(text_.size()), 0, row);
        }
        refused_ += group.Commit().result == DbGroupResult::kWritten ? 0 : 1;
    }

    RawDataBase& db_;
    uint64_t rate_;
    std::mt19937 rng_;
    std::string text_;
    uint64_t ticks_ = 0;
    uint64_t sets_ = 0;
    uint64_t refused_ = 0;
};

void BM_SustainedSetRate(benchmark::State& state) {
    const auto rate = static_cast<uint32_t>(state.range(0));
    const auto seconds = static_cast<uint32_t>(state.range(1));
    DatabaseBoard board;
    const MemoryJournalServices::Image& start = FirstStart(board);
    uint64_t sets = 0;
    uint64_t refused = 0;
    uint64_t compactions = 0;
    uint32_t peak = 0;
    double elapsed = 0;
    for (auto _ : state) {
        MemoryJournalServices services;
        services.Restore(start);
        board.Start(services);
        board.task->Cycle();  // journal writing on
        SetStream stream(*board.db, rate);
        services.onSleep = [&stream] { stream.Tick(); };
        const auto begun = std::chrono::steady_clock::now();
        while (stream.ticks() < uint64_t{seconds} * kTicksPerSecond) {
            stream.Tick();
            if (stream.ticks() % kTicksPerSecond == 0) {
                const int before = board.journal->State();
                board.task->Cycle();
                compactions += before == CFlashDatabase::kIdle &&
                                       board.journal->State() == CFlashDatabase::kCopying
                                   ? 1
                                   : 0;
            }
            peak = std::max(peak, board.journal->WritePosition(board.journal->ActiveFile()));
        }
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        services.onSleep = nullptr;
        sets += stream.sets();
        refused += stream.refused();
        board.Finish();
    }
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["compactions"] = static_cast<double>(compactions);
    state.counters["peak_fill_kB"] = peak / 1024.0;
    state.counters["host_us_per_set"] = sets == 0 ? 0 : elapsed * 1e6 / static_cast<double>(sets);
}
BENCHMARK(BM_SustainedSetRate)
    ->ArgsProduct({{2000, 5000, 10000, 20000, 40000}, {120}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
