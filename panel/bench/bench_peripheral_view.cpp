// The live peripheral view with 255 CAN peripherals listed, as the administrator opens it from
// "PERIPHERAL CONFIGURATION": the wall time of the pass that builds and draws it (the registry
// walked, every peripheral's status text, the first page to the panel through the serial
// driver and the simulated panel, unpaced). Budget: 5 ms.
#include <benchmark/benchmark.h>

#include <chrono>

#include "panel/screens/maintenance/peripheral_view.h"
#include "panel/tests/live_peripherals.h"
#include "panel/tests/panel_manager_board.h"

namespace {

using panel_test::LivePeripherals;
using panel_test::PanelManagerBoard;

void BM_PeripheralViewOf255(benchmark::State& state) {
    LivePeripherals live;
    // Light and temperature sensors and I/O functions in turn, each with its status text.
    const uint8_t classes[] = {27, 38, 24, 8};
    for (uint16_t i = 0; i < CLCD_PeripheralView::kMaxPeripherals; ++i) {
        panel_test::FakePeripheral& p = live.Add(classes[i % 4], uint16_t(1000 + i));
        p.canId = 0x42000 + i;
        p.facts[PanelConfigSources::kLightReading] = 5000;
        p.facts[PanelConfigSources::kTemperature] = 21;
    }
    PanelManagerBoard board({MenuBuildTable()});
    board.Pass(12);
    CLCD_Manager& m = board.Manager();
    board.OnThread([&] { m.ApplyLogin(3); });
    board.Pass();
    auto* view = dynamic_cast<CLCD_PeripheralView*>(m.FindMenu(CLCD_PeripheralView::kMenuId));
    for (auto _ : state) {
        board.OnThread([&] { m.GotoMenu(CLCD_PeripheralView::kMenuId, m.FindMenu(156)); });
        const auto start = std::chrono::steady_clock::now();
        board.Pass();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["listed"] = double(view != nullptr ? view->Count() : 0);
}
BENCHMARK(BM_PeripheralViewOf255)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
BENCHMARK_MAIN();
