// One pass of the peripheral task with five DC I/O boards and twenty I/O-based peripherals on
// their points (budget: under 300 us a pass), each board answering through its simulated board
// on the board's CAN network. Per board: a binary switch on points 24-27 and a binary-coded
// switch on 28-30 (both polled every pass), a surge suppressor or a power-sense input on 31 and
// the current message on the outputs of bank 1; the boards are polled every second pass. The
// pass takes the boards' replies (the owners' updates with them), polls, refreshes outputs and
// sends the next requests; each iteration then moves the network two ticks.
//
// The time counted is the CPU time of the task's thread during the pass (the "wall" counter:
// the whole iteration, kernel stepping and network ticks included).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "devices/dcio_board.h"
#include "devices/io_based_peripheral.h"
#include "devices/power_supply_table.h"
#include "devices/tests/sensor_store.h"
#include "peripherals/bench/can_bench_board.h"
#include "peripherals/peripheral_task.h"
#include "platform/sim/dcio_board_model.h"
#include "runtime/post_office.h"

namespace {

CPeripheralTask* g_Task = nullptr;

CPeripheral* FindInTask(uint16_t id) {
    return CPeripheralTask::FindPeripheral(g_Task, id);
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

class Bench : public CanBenchBoard {
public:
    static constexpr int kBoards = 5;

    Bench() {
        for (int i = 0; i < kBoards; ++i) {
            models_.push_back(std::make_unique<sim::DcioBoardModel>(0x42200 + i));
            std::string error;
            models_.back()->Set("in", "0x0000007F", &error);
            Network().Attach(models_.back().get());
        }
        Start();
        task_ = std::make_unique<CPeripheralTask>(office_, StoreObjects(s_.store));
        g_Task = task_.get();
        dcio_bridge::SetFinder(&FindInTask);
        Run([this] { power_.Init(); });
    }
    ~Bench() {
        Run([this] { task_.reset(); });
        g_Task = nullptr;
        dcio_bridge::SetFinder(nullptr);
        Stop();
    }

    void Make() {
        Run([this] {
            char text[32];
            uint16_t slot = 0;
            for (int i = 0; i < kBoards; ++i) {
                const uint16_t board = uint16_t(50 + i);
                std::snprintf(text, sizeof text, "%X,F0,FF,F0,F0,1", 0x42200u + i);
                Add(DCIO::Create({slot++, board, 8, text}));
                std::snprintf(text, sizeof text, "18,%X,4,0,0,0,0", board);
                Add(Io(slot++, 560, text));
                std::snprintf(text, sizeof text, "1C,%X,3,0,0,0,0", board);
                Add(Io(slot++, 650, text));
                std::snprintf(text, sizeof text, "%X,80,0,0,0", board);
                Add(Io(slot++, i < 2 ? uint16_t(75 + i) : uint16_t(720), text));
                std::snprintf(text, sizeof text, "%X,FF00,1,0,0", board);
                Add(Io(slot++, 671, text));
            }
        });
    }
    size_t Live() const { return task_->Mediator().CountListBuilt(); }

    double Pass() {
        double seconds = 0;
        Run([this, &seconds] {
            const double start = ThreadSeconds();
            task_->Run();
            seconds = ThreadSeconds() - start;
        });
        Advance(2);
        return seconds;
    }
    uint32_t PowerRows() const { return power_.Rows(); }

private:
    CPeripheral* Io(uint16_t slot, uint16_t id, const char* descriptor) {
        return CIO_BasedPeripheral::Create({slot, id, 24, descriptor}, {tables_, power_, nullptr});
    }
    void Add(CPeripheral* p) {
        if (p != nullptr) {
            p->pollCounter = 0;
            task_->Mediator().Append(std::unique_ptr<CPeripheral>(p));
        }
    }

    testing_support::SensorStore s_;
    CPeripheralTables tables_{s_.store};
    CPowerSupplyTable power_{s_.store};
    PostOffice office_;
    std::vector<std::unique_ptr<sim::DcioBoardModel>> models_;
    std::unique_ptr<CPeripheralTask> task_;
};

void DcioPass(benchmark::State& state) {
    Bench bench;
    bench.Make();
    for (int i = 0; i < 40; ++i) {
        bench.Pass();  // identified, set up, reading
    }
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        state.SetIterationTime(bench.Pass());
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["wall us"] = wall * 1e6 / double(state.iterations());
    state.counters["peripherals"] = double(bench.Live());
    state.counters["power rows"] = double(bench.PowerRows());
}

BENCHMARK(DcioPass)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
