// The full redraw of every screen of the menu tree, as the administrator, through the panel
// device, the serial driver, the UART model and the simulated panel on the stepped clock
// (unpaced): the wall time of one redraw pass and the bytes it sends. At 19200 baud a service
// pass (0.5 s) carries 960 bytes: every text screen must fit one pass, and a redraw should take
// under 1 ms of wall time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "panel/tests/panel_manager_board.h"

namespace {

using panel_test::PanelManagerBoard;

constexpr uint64_t kPassBytes = 960;  // 19200 baud, 10 bits a byte, half a second

class ScreensBench {
public:
    ScreensBench() {
        board_.Pass(12);
        board_.OnThread([this] { board_.Manager().ApplyLogin(3); });
        board_.Pass();
        for (size_t i = 0; i < board_.Manager().ScreenCount(); ++i) {
            const int id = board_.Manager().Screen(i)->menuId;
            if (id > 0) {
                ids_.push_back(id);
            }
        }
    }
    const std::vector<int>& Ids() const { return ids_; }
    // One pass with the screen entered afresh (a full redraw): the bytes the panel took.
    uint64_t Redraw(int id) {
        CLCD_Manager& m = board_.Manager();
        board_.OnThread([&] { m.GotoMenu(id, m.FindMenu(3)); });
        const uint64_t before = board_.Model().GetState().received;
        board_.Pass();
        return board_.Model().GetState().received - before;
    }

private:
    PanelManagerBoard board_{{MenuBuildTable()}};
    std::vector<int> ids_;
};

void BM_FullRedrawOfEveryScreen(benchmark::State& state) {
    ScreensBench bench;
    uint64_t most = 0;
    uint64_t over = 0;
    std::vector<double> micros;
    for (auto _ : state) {
        over = 0;
        for (int id : bench.Ids()) {
            const auto start = std::chrono::steady_clock::now();
            const uint64_t bytes = bench.Redraw(id);
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
            most = std::max(most, bytes);
            over += bytes > kPassBytes ? 1 : 0;
        }
    }
    std::sort(micros.begin(), micros.end());
    state.SetItemsProcessed(int64_t(state.iterations() * bench.Ids().size()));
    state.counters["screens"] = double(bench.Ids().size());
    state.counters["most_bytes"] = double(most);
    state.counters["screens_over_960"] = double(over);
    state.counters["most_line_ms"] = double(most) * 10.0 * 1000.0 / 19200.0;
    state.counters["median_redraw_us"] = micros.empty() ? 0.0 : micros[micros.size() / 2];
    state.counters["worst_redraw_us"] = micros.empty() ? 0.0 : micros.back();
}
BENCHMARK(BM_FullRedrawOfEveryScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
BENCHMARK_MAIN();
