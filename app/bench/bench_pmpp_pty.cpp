// One-varbind GET round trips over PMPP on the serial control port of dmsc (the executable beside
// this benchmark), through the port's pseudo-terminal: paced at 115200 baud, set by a CONFIG.XML
// put into the new board's flash with flashdump (goal: the line time of both frames plus 10 ms),
// and unpaced (goal: under 3 ms). Counters give the medians and the octets of both frames.
#include <benchmark/benchmark.h>

#include "app/bench/pty_bench_support.h"

namespace {

using namespace pty_bench;

Bytes SnmpFrame(const Bytes& message) {
    return Frame(Cat({{0x05, 0x13, 0xC1}, message}));
}

void GetRoundTrip(benchmark::State& state, bool paced) {
    Controller controller(paced,
                          paced ? std::vector<std::string>{"rs232PortInSpeed[0][0000]:XXXX,1C200"}
                                : std::vector<std::string>{});
    const Bytes get = SnmpFrame(Request(0xA0, kSysUpTime, {0x05, 0x00}));
    bool ok = controller.Ready();
    // The agent answers once the controller runs.
    for (int i = 0; ok && i < 50 && !controller.RoundTrip(get, 500); ++i) {
    }
    ok = ok && controller.RoundTrip(get);
    if (!ok) {
        state.SkipWithError("no answer over the pty");
        return;
    }
    MeasureRoundTrips(state, controller, get);
}

void BM_PmppGetUnpaced(benchmark::State& state) {
    GetRoundTrip(state, false);
}
void BM_PmppGetPaced115200(benchmark::State& state) {
    GetRoundTrip(state, true);
}

BENCHMARK(BM_PmppGetUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_PmppGetPaced115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
