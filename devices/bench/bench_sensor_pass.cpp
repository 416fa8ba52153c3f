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
#include "peripherals/can_layer.h"
#include "platform/kernel/kernel.h"
#include "platform/sim/board_can.h"
#include "platform/sim/light_sensor_model.h"
#include "platform/sim/temperature_sensor_model.h"
#include "platform/sim/uic.h"
#include "runtime/epld_ready.h"
#include "runtime/interrupts.h"
#include "runtime/post_office.h"
#include "runtime/timer_scheduler.h"

namespace {

class Bench {
public:
    Bench() {
        ResetInterruptState();
        CanLayerPowerUp();
        g_EpldReady = 1;
        uic_.Attach();
        uic_.SetAssertHook([] { kernel::RaiseInterrupt(kExternalInterruptLine); });
        can_ = std::make_unique<sim::BoardCan>(&uic_, nullptr);
        can_->SensorNetwork().SetScheduler([](std::function<void()> fn) { kernel::Post(fn); });
        for (uint32_t i = 0; i < 5; ++i) {
            models_.push_back(std::make_unique<sim::TemperatureSensorModel>(0x42101 + i));
        }
        for (uint32_t i = 0; i < 3; ++i) {
            models_.push_back(std::make_unique<sim::LightSensorModel>(0x42005 + i));
        }
        for (auto& model : models_) {
            can_->SensorNetwork().Attach(model.get());
        }
        kernel_ = std::make_unique<kernel::Kernel>();
        kernel_->Start([this](void*) {
            timer_scheduler_tx_rtos::Instance();
            InstallExternalInterruptVector();
            tx_timer_create(&clock_, "can network clock", &Tick,
                            reinterpret_cast<ULONG_PTR>(can_.get()), 1, 1, TX_AUTO_ACTIVATE);
            tx_event_flags_create(&work_, "bench");
            tx_thread_create(&thread_, "bench", &Entry, reinterpret_cast<ULONG_PTR>(this), stack_,
                             sizeof stack_, 5, 5, TX_NO_TIME_SLICE, TX_AUTO_START);
        });
        task_ = std::make_unique<CPeripheralTask>(office_, StoreObjects(s_.store));
        task_->SetPassSteps(SensorSteps(std::make_shared<CSensorCollection>(s_.store, *task_)));
        Run([this] { RegisterCanBuses(); });
    }
    ~Bench() {
        Run([this] { task_.reset(); });
        kernel_.reset();
        timer_scheduler_tx_rtos::Reset();
        CanLayerPowerUp();
        ResetInterruptState();
        g_EpldReady = 0;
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
        kernel_->Advance(2);
        return seconds;
    }
    // Runs fn on the worker thread, stepping the clock while it sleeps.
    void Run(std::function<void()> fn) {
        job_ = std::move(fn);
        done_ = false;
        tx_event_flags_set(&work_, 1, TX_OR);
        kernel_->Advance(0);
        while (!done_) {
            kernel_->Advance(1);
        }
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
    static void Tick(ULONG_PTR can) { reinterpret_cast<sim::BoardCan*>(can)->Tick(); }
    static void Entry(ULONG_PTR self) {
        auto* bench = reinterpret_cast<Bench*>(self);
        for (;;) {
            ULONG actual = 0;
            tx_event_flags_get(&bench->work_, 1, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER);
            bench->job_();
            bench->done_ = true;
        }
    }

    testing_support::SensorStore s_;
    CPeripheralTables tables_{s_.store};
    PostOffice office_;
    sim::Uic uic_;
    std::unique_ptr<sim::BoardCan> can_;
    std::vector<std::unique_ptr<sim::CanTestNode>> models_;
    std::unique_ptr<kernel::Kernel> kernel_;
    std::unique_ptr<CPeripheralTask> task_;
    TX_TIMER clock_{};
    TX_EVENT_FLAGS_GROUP work_{};
    TX_THREAD thread_{};
    alignas(16) uint8_t stack_[65536];
    std::function<void()> job_;
    bool done_ = false;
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
