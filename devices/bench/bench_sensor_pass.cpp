// One pass of the peripheral task with six temperature sensors (the controller board's own,
// then 11-15 on the sensor network) and three light sensors (1-3), each answering through its
// simulated sensor on the board's CAN network (budget: under 200 us a pass). The pass polls,
// reads the replies that arrived since the last one, sends the next requests through the CAN
// driver and runs the temperature and light collections; each iteration then moves the network
// two ticks, so that the sensors' answers reach the device queues through the controller's
// interrupt. The argument is the sensors' divider: 1 polls all nine every pass (the worst
// case), 10 as the task runs them.
//
// The time counted is the CPU time of the task's thread during the pass: the driver paces its
// writes two ticks apart, simulated time that the stepped kernel spends switching host threads
// (the "wall" counter: the whole iteration, kernel stepping and network ticks included).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "devices/light_sensor.h"
#include "devices/peripheral_wiring.h"
#include "devices/sensor_collection.h"
#include "devices/temperature_sensor.h"
#include "devices/tests/sensor_store.h"
#include "peripherals/bench/can_bench_board.h"
#include "platform/sim/light_sensor_model.h"
#include "platform/sim/temperature_sensor_model.h"
#include "runtime/post_office.h"

namespace {

class Bench : public CanBenchBoard {
public:
    Bench() {
        for (uint32_t i = 0; i < 5; ++i) {
            models_.push_back(std::make_unique<sim::TemperatureSensorModel>(0x42101 + i));
        }
        for (uint32_t i = 0; i < 3; ++i) {
            models_.push_back(std::make_unique<sim::LightSensorModel>(0x42005 + i));
        }
        for (auto& model : models_) {
            Network().Attach(model.get());
        }
        Start();
        task_ = std::make_unique<CPeripheralTask>(office_, StoreObjects(s_.store));
        task_->SetPassSteps(SensorSteps(std::make_shared<CSensorCollection>(s_.store, *task_)));
    }
    ~Bench() {
        Run([this] { task_.reset(); });
        Stop();
    }

    // The sensors, made as the list makes them, polled every `divider` passes.
    void MakeSensors(uint16_t divider) {
        Run([&] {
            char descriptor[16];
            for (uint16_t id = 10; id <= 15; ++id) {
                std::snprintf(descriptor, sizeof descriptor, "%X,1", 0x42100u + id - 10);
                Add(CTemperature::Create({uint16_t(id - 10), id, 38, descriptor}, tables_),
                    divider);
            }
            for (uint16_t id = 1; id <= 3; ++id) {
                std::snprintf(descriptor, sizeof descriptor, "%X,1", 0x42004u + id);
                Add(CLight::Create({uint16_t(5 + id), id, 27, descriptor}, tables_), divider);
            }
        });
    }

    // The pass; the CPU seconds of the task's thread in it.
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
    CDataBase& Store() { return s_.store; }

private:
    static double ThreadSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }
    void Add(CPeripheral* sensor, uint16_t divider) {
        if (sensor != nullptr) {
            sensor->pollDivider = divider;
            sensor->pollCounter = 0;
            task_->Mediator().Append(std::unique_ptr<CPeripheral>(sensor));
        }
    }

    testing_support::SensorStore s_;
    CPeripheralTables tables_{s_.store};
    PostOffice office_;
    std::vector<std::unique_ptr<sim::CanTestNode>> models_;
    std::unique_ptr<CPeripheralTask> task_;
};

void SensorPass(benchmark::State& state) {
    Bench bench;
    bench.MakeSensors(uint16_t(state.range(0)));
    for (int i = 0; i < 40; ++i) {
        bench.Pass();  // started, identified, reading
    }
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        state.SetIterationTime(bench.Pass());
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["wall us"] = wall * 1e6 / double(state.iterations());
    state.counters["photocell"] = double(bench.Store().Get(dbo::dmsIllumPhotocellLevelStatus));
    state.counters["housing max"] =
        double(static_cast<int8_t>(bench.Store().Get(dbo::tempMaxSignHousing)));
}

BENCHMARK(SensorPass)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
