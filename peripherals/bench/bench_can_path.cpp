// Frames per second of wall time through the CAN path on the stepped kernel (goal 20,000 each
// way; the 100 kbit/s bus carries under 1,000, so long stepped soaks stay fast):
//   Receive: a node's frames over the network into the MCP2510 model, the controller's
//     interrupt, the sensor bus and the core into a device queue, popped by a thread.
//   Transmit: a device's requests through the bus, the driver and the chip onto the network,
//     acknowledged by a node; the driver's 2-tick pause is simulated time, not counted.
#include <benchmark/benchmark.h>

#include "peripherals/bench/can_bench_board.h"
#include "peripherals/can_device.h"
#include "platform/sim/can_test_node.h"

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

// The CAN layer on the board with a device registered and a peer node on the network.
class Bench : public CanBenchBoard {
public:
    Bench() {
        Network().Attach(&peer_);
        Start();
        Run([this] { g_CanCore.RegisterDevice(&device_); });
    }
    ~Bench() {
        Stop();
        g_CanCore.UnregisterDevice(&device_);
    }

    sim::CanTestNode peer_;
    Device device_;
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
