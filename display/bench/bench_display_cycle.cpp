// One display cycle of a 48 x 192 RGB sign showing a three-page flashing message: the sequence
// step (render), frame packing and output through the sign driver, diagnostics off. Reports
// the median and the 99th percentile of the cycle time against the 100 ms display period.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "database/factory_defaults.h"
#include "display/display.h"
#include "display/q2_display_driver.h"
#include "display/tests/sign_fixture.h"
#include "render/msg_activation_code.h"
#include "render/render_sign_store.h"
#include "runtime/post_office.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

constexpr uint32_t kHeight = 48;
constexpr uint32_t kWidth = 192;

void FactoryDatabase() {
    g_DataBase.SetNotificationEnabled(false);
    g_DataBase.SetValidationEnabled(false);
    dms_factory_defaults(g_DataBase, kDefaultsFirstStart);
    private_factory_defaults(g_DataBase, kDefaultsFirstStart);
    dms_volatile_defaults(g_DataBase);
    private_volatile_defaults(g_DataBase);
}

// Returns true only when the store reports kErrorNone after ProcessActivationRequests. The display
// here has no event group, so the request is processed by this direct call and not through a
// database event.
bool Activate(CDisplay& display, const std::string& text) {
    g_DataBase.SetText(dbo::dmsMessageMultiString, text.data(), uint32_t(text.size()),
                       kDbSkipValidation);
    // The row's CRC and the code's crc are both 0x1111, so the request names the stored message.
    // Status 4 is the value bitmap_store treats as valid.
    g_DataBase.Set(dbo::dmsMessageCRC, 0x1111, kDbSkipValidation);
    g_DataBase.Set(dbo::dmsMessageStatus, 4, kDbSkipValidation);
    CMsgActivationCode code;
    code.duration = 65535;
    code.priority = 255;
    code.memoryType = 3;
    code.messageNumber = 1;
    code.crc = 0x1111;
    std::fill(std::begin(code.sourceAddress), std::end(code.sourceAddress), 0);
    code.Pack();
    // The packed 12-byte code goes into the request slot CDisplay::kEndDurationSlot just before
    // ProcessActivationRequests is called.
    g_DataBase.SetText(dbo::requestCode, code.raw, 12, 0, CDisplay::kEndDurationSlot);
    display.ProcessActivationRequests();
    return g_DataBase.Get(dbo::dmsActivateMsgError) == CDisplay::kErrorNone;
}

void BM_DisplayCycle(benchmark::State& state) {
    sign_test::SignFixture board;
    CRenderSignStore fonts(RenderSignGeometry{int32_t(kWidth), int32_t(kHeight)});
    FactoryDatabase();
    // A sink that discards debug text keeps printing out of the timed cycle; it is set back to
    // nullptr after the run.
    DebugSetSink([](const char*) {});
    board.Run([&] {
        CQ2DisplayDriver driver;
        // With no event group, TakeEvent always returns false, so Run dispatches no database
        // events during the timed loop.
        CDisplay display(g_PostOffice, nullptr);
        display.SetSignDriver(&driver);
        g_DataBase.Set(dbo::brenModuleID, 116, 0);
        display.BuildDisplayConfiguration(kHeight, kWidth, 15);
        // Skips the benchmark unless a driver was chosen, exactly one face was built and the
        // message was accepted.
        if (display.CurrentDriver() == nullptr || display.FaceCount() != 1 ||
            !Activate(display,
                      "[pt20o3][flt4o2]FLASH[/fl] ONE[nl]SECOND LINE[np][pt20o3]PAGE "
                      "[flt2o2]TWO[/fl][np][pt20o3][jl3][flt3o3]THREE[/fl]")) {
            state.SkipWithError("no sign or message");
            return;
        }
        std::vector<double> ms;
        // Each iteration times one display.Run in milliseconds: frame output, letters and Work.
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            display.Run();
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        std::sort(ms.begin(), ms.end());
        // With 2000 iterations the median is ms[1000] and p99 is ms[min(1999, 1980)] = ms[1980].
        // An empty sample list reports 0.
        state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
        state.counters["p99_ms"] =
            ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        // FramesSent counts only the frames SendFrame handed to the driver, so it shows how many
        // of the cycles wrote one.
        state.counters["frames"] = double(display.FramesSent());
    });
    DebugSetSink(nullptr);
}
BENCHMARK(BM_DisplayCycle)->Unit(benchmark::kMillisecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
