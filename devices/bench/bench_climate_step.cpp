// 1,000 climate steps with all eight controllers busy (budget: under 20 us a step) while four
// fans and two heaters live on a simulated DC I/O board: the sign housing warm (cooling), the
// humidity at 95 %, timed request A on, a fan test running over the six climate rows, a burn-in
// pattern and output 4 forced on. The peripheral task first runs passes until the board and
// its fans and heaters are up and following the output word.
//
// The time counted is the CPU time of the task's thread during the steps.
#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>

#include "devices/climate_control.h"
#include "devices/dcio_board.h"
#include "devices/fan_io.h"
#include "devices/heater_io.h"
#include "devices/peripheral_wiring.h"
#include "devices/sensor_collection.h"
#include "devices/tests/sensor_store.h"
#include "peripherals/bench/can_bench_board.h"
#include "peripherals/peripheral_task.h"
#include "platform/sim/dcio_board_model.h"
#include "runtime/post_office.h"

namespace {

constexpr int kSteps = 1000;
CPeripheralTask* g_Task = nullptr;

CPeripheral* FindInTask(uint16_t id) {
    return CPeripheralTask::FindPeripheral(g_Task, id);
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Points: fans 508, 510, 518, 526 on 32-35 with senses 514, 522, 530 on 24-26; heaters 534,
// 542 on 36-37 with senses 538, 546 on 27-28; every sense wired to its device.
struct Device {
    bool heater;
    uint16_t id;
    uint32_t points;
    bool outputs;
};
constexpr Device kDevices[] = {
    {false, 508, 1u << 8, true},  {false, 510, 1u << 9, true},  {false, 514, 1u << 0, false},
    {false, 518, 1u << 10, true}, {false, 522, 1u << 1, false}, {false, 526, 1u << 11, true},
    {false, 530, 1u << 2, false}, {true, 534, 1u << 12, true},  {true, 538, 1u << 3, false},
    {true, 542, 1u << 13, true},  {true, 546, 1u << 4, false},
};

class Bench : public CanBenchBoard {
public:
    Bench() {
        model_ = std::make_unique<sim::DcioBoardModel>(0x42200);
        std::string error;
        model_->Set("in", "0x1F", &error);
        model_->Set("wire", "33>!24,34>!25,35>!26,36>!27,37>!28", &error);
        Network().Attach(model_.get());
        Start();
        s_.store.SetTimeRegisters(&clock_);
        task_ = std::make_unique<CPeripheralTask>(office_, StoreObjects(s_.store));
        g_Task = task_.get();
        dcio_bridge::SetFinder(&FindInTask);
        climate_ = std::make_shared<CClimateControl>(s_.store, *task_);
        task_->SetPassSteps(
            SensorSteps(std::make_shared<CSensorCollection>(s_.store, *task_), climate_));
    }
    ~Bench() {
        Run([this] {
            climate_.reset();
            task_.reset();
        });
        g_Task = nullptr;
        dcio_bridge::SetFinder(nullptr);
        Stop();
    }

    void Make() {
        Run([this] {
            Add(DCIO::Create({0, 50, 8, "42200,F0,FF,F0,F0,1"}));
            const CClimateIO::Services services{tables_, &task_->outputWord};
            for (const Device& d : kDevices) {
                Add(d.heater ? static_cast<CPeripheral*>(
                                   CHeaterIO::Create(d.id, 50, d.points, d.outputs, services))
                             : CFanIO::Create(d.id, 50, d.points, d.outputs, services));
            }
            climate_->Step(1);
        });
    }
    void Busy() {
        CDataBase& store = s_.store;
        store.Set(dbo::tempMinSignHousing, 30, 0);
        store.Set(dbo::tempMaxSignHousing, 35, 0);
        store.Set(dbo::brenSensorPercent.At(0), 95, kDbSkipValidation);
        store.Set(dbo::nvdotManualRun1, 1, 0);
        store.Set(dbo::displayTestMode, 25, 0);
        store.Set(dbo::fanTestActivation, 3, 0);
        store.Set(dbo::climateHeaterRequest, 1, 0);
        task_->outputRequests[4] = CClimateControl::kForcedOn;
        task_->forcedDurations[4] = 3600;
    }
    void Pass() {
        Run([this] { task_->Run(); });
        Advance(50);
    }
    double Steps() {
        double seconds = 0;
        Run([this, &seconds] {
            const double start = ThreadSeconds();
            for (int i = 0; i < kSteps; ++i) {
                climate_->Step(0);
            }
            seconds = ThreadSeconds() - start;
        });
        return seconds;
    }
    uint32_t Rows() const { return s_.store.Get(dbo::dmsClimateCtrlNumRows); }
    uint32_t Word() const { return task_->outputWord; }
    size_t Live() const { return task_->Mediator().CountListBuilt(); }

private:
    void Add(CPeripheral* p) {
        if (p != nullptr) {
            p->pollCounter = 0;
            task_->Mediator().Append(std::unique_ptr<CPeripheral>(p));
        }
    }

    testing_support::SensorStore s_;
    MemoryTimeRegisters clock_;
    CPeripheralTables tables_{s_.store};
    PostOffice office_;
    std::unique_ptr<sim::DcioBoardModel> model_;
    std::unique_ptr<CPeripheralTask> task_;
    std::shared_ptr<CClimateControl> climate_;
};

void ClimateSteps(benchmark::State& state) {
    Bench bench;
    bench.Make();
    bench.Busy();
    for (int i = 0; i < 60; ++i) {
        bench.Pass();  // the board up, the rows registered, the controllers warmed up
    }
    double total = 0;
    for (auto _ : state) {
        const double seconds = bench.Steps();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["us a step"] = total * 1e6 / (double(kSteps) * double(state.iterations()));
    state.counters["climate rows"] = double(bench.Rows());
    state.counters["peripherals"] = double(bench.Live());
    state.counters["outputs on"] = (bench.Word() & 0xEC0000) == 0xEC0000 ? 1 : 0;
}

BENCHMARK(ClimateSteps)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
