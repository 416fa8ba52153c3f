// One pass of the peripheral task over 255 peripherals built from a full list (budget: under
// 1 ms): the reset and baud checks, the letters, polling by divider with each polled
// peripheral's list status written to the object store (with the notify flag) and the
// attached-device error bit recomputed. The argument is the divider of
// every other peripheral (the rest poll every pass); one in sixteen alternates between COMM
// ERROR and VALID on each poll, so the error bit keeps changing.
#include <benchmark/benchmark.h>

#include <memory>

#include "peripherals/peripheral_task.h"
#include "runtime/post_office.h"
#include "store/data_base.h"

namespace {

// Notices go nowhere (the writes of a pass raise none); the store still looks them up.
class NoSink : public DbNotifySink {
public:
    void PostLetter(uint32_t) override {}
    void SetEventFlags(uint32_t) override {}
};

class Device : public CPeripheral {
public:
    Device(uint8_t code, uint16_t id, uint16_t slot, uint16_t divider, bool flaky)
        : CPeripheral(code, id), flaky_(flaky) {
        listSlot = slot;
        pollDivider = divider;
        pollCounter = uint16_t(slot % (divider == 0 ? 1 : divider));
        state = kValid;
        SetEnabled(1);
    }
    void Poll() override {
        if (flaky_) {
            state = state == kValid ? kCommError : kValid;
        }
    }

private:
    bool flaky_;
};

void PeripheralPass(benchmark::State& state) {
    const auto slowDivider = static_cast<uint16_t>(state.range(0));
    auto store = std::make_unique<CDataBase>(256 * 1024);
    NoSink sink;
    store->SetNotifySink(&sink);
    store->SetNotificationEnabled(true);
    store->Set(dbo::rs232PortInSpeed, 9600, 0);
    PostOffice office;
    CPeripheralTask task(office, StoreObjects(*store));
    // Temperature sensors and DC I/O boards, the classes the error bit watches.
    for (uint16_t slot = 0; slot < pl_iterator::kSlots; ++slot) {
        const bool slow = slot % 2 == 1;
        task.Mediator().Append(std::make_unique<Device>(slow ? 38 : 8, uint16_t(1000 + slot), slot,
                                                        slow ? slowDivider : 1, slot % 16 == 5));
    }
    for (auto _ : state) {
        task.Run();
    }
    state.counters["peripherals"] = double(task.Mediator().Count());
}

BENCHMARK(PeripheralPass)->Arg(10)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
