// Frames per second of wall time through the CAN path on the stepped kernel (goal 20,000 each
// way; the 100 kbit/s bus carries under 1,000, so long stepped soaks stay fast):
//   Receive: a node's frames over the network into the MCP2510 model, the controller's
//     interrupt, the sensor bus and the core into a device queue, popped by a thread.
//   Transmit: a device's requests through the bus, the driver and the chip onto the network,
//     acknowledged by a node; the driver's 2-tick pause is simulated time, not counted.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "peripherals/can_device.h"
#include "peripherals/can_layer.h"
#include "platform/kernel/kernel.h"
#include "platform/sim/board_can.h"
#include "platform/sim/can_test_node.h"
#include "platform/sim/uic.h"
#include "runtime/epld_ready.h"
#include "runtime/interrupts.h"

namespace {

class Device : public can_device {
public:
    Device() {
        deviceName = "bench device";
        busName = kSensorBusName;
        ownId = 0x42100;
        rangeLow = 0x42000;
        rangeHigh = 0x5AFFF;
    }
};

// The board's CAN hardware and the CAN layer on a stepped kernel with one worker thread.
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
        can_->SensorNetwork().Attach(&peer_);
        kernel_ = std::make_unique<kernel::Kernel>();
        kernel_->Start([this](void*) {
            InstallExternalInterruptVector();
            tx_timer_create(&clock_, "can network clock", &Tick,
                            reinterpret_cast<ULONG_PTR>(can_.get()), 1, 1, TX_AUTO_ACTIVATE);
            tx_event_flags_create(&work_, "bench");
            tx_thread_create(&thread_, "bench", &Entry, reinterpret_cast<ULONG_PTR>(this), stack_,
                             sizeof stack_, 5, 5, TX_NO_TIME_SLICE, TX_AUTO_START);
        });
        Run([this] {
            RegisterCanBuses();
            g_CanCore.RegisterDevice(&device_);
        });
    }
    ~Bench() {
        kernel_.reset();
        g_CanCore.UnregisterDevice(&device_);
        CanLayerPowerUp();
        ResetInterruptState();
        g_EpldReady = 0;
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
    void Advance(ULONG ticks) { kernel_->Advance(ticks); }

    sim::CanTestNode peer_;
    Device device_;

private:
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

    sim::Uic uic_;
    std::unique_ptr<sim::BoardCan> can_;
    std::unique_ptr<kernel::Kernel> kernel_;
    TX_TIMER clock_{};
    TX_EVENT_FLAGS_GROUP work_{};
    TX_THREAD thread_{};
    alignas(16) uint8_t stack_[16384];
    std::function<void()> job_;
    bool done_ = false;
};

// Eight frames a tick, about what the 100 kbit/s bus carries.
void BM_ReceiveIntoDeviceQueue(benchmark::State& state) {
    Bench bench;
    uint64_t frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) {
            sim::CanFrame frame;
            frame.id = 0x42180 + uint32_t(i);
            frame.dlc = 8;
            bench.peer_.Send(frame);
        }
        bench.Advance(1);
        bench.Run([&] {
            can_packet packet;
            while (bench.device_.PopReceived(&packet)) {
                ++frames;
            }
        });
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["lost"] = double(bench.device_.queueOverflows);
}
BENCHMARK(BM_ReceiveIntoDeviceQueue)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TransmitOntoNetwork(benchmark::State& state) {
    Bench bench;
    const size_t heardBefore = bench.peer_.Heard().size();
    can_packet request;
    request.identifier = 0x42100;
    request.length = 8;
    for (auto _ : state) {
        bench.Run([&] { bench.device_.Send(request); });
    }
    bench.Advance(3);
    const double frames = double(bench.peer_.Heard().size() - heardBefore);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["sent"] = frames;
}
BENCHMARK(BM_TransmitOntoNetwork)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
