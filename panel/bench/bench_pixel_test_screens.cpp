// The pixel-test screens' redraw through the panel device, the serial driver, the UART model and
// the simulated panel on the stepped clock: the picture of a 160 x 32 sign with failures, and
// one page of the failure list loaded with 500 failures. Each counter gives the bytes the redraw
// sends and their line time at 19200 baud, which must stay within the manager's service pass
// (0.5 s, 960 bytes): the screen is drawn in the pass that enters it, with no refresh after.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "display/frame.h"
#include "panel/tests/panel_manager_board.h"

namespace {

using panel_test::PanelManagerBoard;

constexpr double kBitsPerByte = 10.0;
constexpr double kBaud = 19200.0;

class PixelTestBench {
public:
    static constexpr uint16_t kHeight = 32;
    static constexpr uint16_t kWidth = 160;
    static constexpr uint32_t kFailures = 500;

    PixelTestBench() {
        failures_.Create(kHeight, kWidth, 0, 1);
        for (uint32_t i = 0; i < kFailures; ++i) {
            failures_.SetPixel(disp::pixel(uint16_t(i * 7 % kWidth), uint16_t(i % kHeight), 1));
            PanelManagerBoard::SetObject(dbo::pixelFailureXLocation, i * 7 % kWidth + 1, 500 + i);
            PanelManagerBoard::SetObject(dbo::pixelFailureYLocation, i % kHeight + 1, 500 + i);
            PanelManagerBoard::SetObject(dbo::pixelFailureStatus, 4 + i % 4, 500 + i);
        }
        PanelManagerBoard::SetObject(dbo::dmsPixelFailureTestRows, kFailures);
        PanelManagerBoard::SetObject(dbo::vmsSignHeightPixels, kHeight);
        PanelManagerBoard::SetObject(dbo::vmsSignWidthPixels, kWidth);
        board_->Pass(12);
        board_->OnThread([this] { board_->Manager().ApplyLogin(3); });
        board_->Pass();
    }
    // One pass with the screen entered afresh (a full redraw): the bytes the panel took.
    uint64_t Redraw(int id) {
        CLCD_Manager& m = board_->Manager();
        board_->OnThread([&] { m.GotoMenu(id, m.FindMenu(9)); });
        const uint64_t before = board_->Model().GetState().received;
        board_->Pass();
        return board_->Model().GetState().received - before;
    }

private:
    disp::frame failures_;
    std::unique_ptr<PanelManagerBoard> board_ = std::make_unique<PanelManagerBoard>(
        PanelManagerBoard::Options{MenuBuildTable(), 0, true, [this](PanelManagerHooks& hooks) {
                                       hooks.pixelTest = [this] {
                                           PanelPixelTestView view;
                                           view.failures = &failures_;
                                           view.moduleWidth = 8;
                                           view.moduleHeight = 8;
                                           view.driverWidth = kWidth;
                                           view.driverHeight = kHeight;
                                           return view;
                                       };
                                   }});
};

void RedrawScreen(benchmark::State& state, int id) {
    PixelTestBench bench;
    uint64_t bytes = 0;
    double micros = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bytes = bench.Redraw(id);
        micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                     .count();
        state.SetIterationTime(micros / 1e6);
    }
    state.counters["bytes"] = double(bytes);
    state.counters["line_ms"] = double(bytes) * kBitsPerByte * 1000.0 / kBaud;
}

void BM_PixelTestPicture(benchmark::State& state) {
    RedrawScreen(state, 10);
}
BENCHMARK(BM_PixelTestPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_PixelTestListPage(benchmark::State& state) {
    RedrawScreen(state, 11);
}
BENCHMARK(BM_PixelTestListPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
BENCHMARK_MAIN();
