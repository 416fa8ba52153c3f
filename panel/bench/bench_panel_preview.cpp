// The sign on the panel at 19200 baud on the kernel clock (paced): the panel manager, the display
// task and the simulated panel. A preview redraw of a 64 x 240 sign must reach the panel within
// its 2-s refresh: a two-line message with 100 failed pixels marked (the budget), and the worst
// case, every pixel lit and 500 failures, reported. One mirror frame of a 240 x 32 sign must
// reach the panel within the 19 display cycles between two frames. Counters: "bytes" of one
// redraw or frame, "line_ms" their time on the line, "took_ms" the simulated time from the draw
// until the panel had them all, "dropped" bytes the link lost (must be 0; for the preview also
// over 20 s of redraws at its own pace), "lit_share" the share of the LCD lit.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "panel/screens/messages/current_display.h"
#include "panel/screens/messages/message_preview.h"
#include "panel/tests/panel_display_board.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

using panel_test::PanelDisplayBoard;

constexpr double kTickMs = 10.0;
constexpr double kLineMsPerByte = 10.0 * 1000.0 / 19200.0;

// Ticks from now until the panel has taken no byte for 30 ticks; the bytes it took meanwhile.
std::pair<uint64_t, uint64_t> UntilQuiet(PanelDisplayBoard& b, uint64_t before) {
    uint64_t last = b.Board().Model().GetState().received;
    uint64_t ticks = 0;
    uint64_t lastChange = 0;
    while (ticks - lastChange < 30 && ticks < 2000) {
        b.Board().Advance(1);
        ++ticks;
        const uint64_t now = b.Board().Model().GetState().received;
        if (now != last) {
            last = now;
            lastChange = ticks;
        }
    }
    return {lastChange, last - before};
}

uint64_t Dropped(PanelDisplayBoard& b) {
    uint64_t dropped = b.Board().Port().TxDropped() + b.Board().Model().GetState().outputDropped;
    const std::string& console = panel_test::Record().console;
    for (size_t at = console.find("Write Failed"); at != std::string::npos;
         at = console.find("Write Failed", at + 1)) {
        ++dropped;
    }
    return dropped;
}

// One draw's bytes and its time to the panel, per iteration; the counters at the end.
struct Draws {
    void Add(benchmark::State& state, std::pair<uint64_t, uint64_t> tookTaken) {
        bytes = tookTaken.second;
        ticks += tookTaken.first;
        state.SetIterationTime(double(tookTaken.first) * kTickMs / 1000.0);
    }
    void Report(benchmark::State& state, uint64_t dropped) const {
        state.counters["bytes"] = double(bytes);
        state.counters["line_ms"] = double(bytes) * kLineMsPerByte;
        state.counters["took_ms"] = double(ticks) * kTickMs / double(state.iterations());
        state.counters["dropped"] = double(dropped);
    }
    uint64_t bytes = 0;
    uint64_t ticks = 0;
};

void SetFailures(uint32_t count) {
    const uint32_t first = CDisplay::kFailureRows * (CDisplay::kTestDetection - 1);
    for (uint32_t i = 0; i < count; ++i) {
        g_DataBase.Set(dbo::pixelFailureXLocation, 1 + (i * 37) % 240, kDbSkipValidation,
                       first + i);
        g_DataBase.Set(dbo::pixelFailureYLocation, 1 + (i * 13) % 64, kDbSkipValidation, first + i);
    }
    g_DataBase.Set(dbo::dmsPixelFailureTestRows, count, kDbSkipValidation);
}

// Arg 0: two lines, 100 failures. Arg 1: every pixel lit, 500 failures.
void BM_PreviewRedraw(benchmark::State& state) {
    const bool worst = state.range(0) == 1;
    PanelDisplayBoard b({64, 240});
    // Every pixel lit: lit text on a lit page (white page background by default).
    if (worst) {
        b.Store().Set(dbo::defaultBackgroundColor, 7);
    }
    b.StoreMessage(1, "[jl3]ROAD WORK[nl]NEXT 2 KM");
    SetFailures(worst ? 500 : 100);
    b.Board().Uart().SetPaced(true);
    b.Open(CLCD_MessagePreview::kMenuId, 1);
    // Past the first draws of the page: the markers are drawn on each redraw from now on.
    b.Board().Pass(12);
    UntilQuiet(b, 0);
    int lit = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 240; ++x) {
            lit += b.Lcd(x, y) ? 1 : 0;
        }
    }
    const uint64_t droppedBefore = Dropped(b);
    Draws draws;
    for (auto _ : state) {
        const uint64_t before = b.Board().Model().GetState().received;
        b.Board().OnThread([&] { b.M().RequestRedraw(CMenuItem::kRedrawPartial); });
        b.Board().Start([&] { b.M().Service(); });
        draws.Add(state, UntilQuiet(b, before));
    }
    // Then 20 s of the preview at its own pace (a redraw every 2 s, keys aside).
    b.Board().Pass(40);
    draws.Report(state, Dropped(b) - droppedBefore);
    state.counters["lit_share"] = lit / (64.0 * 240.0);
}
BENCHMARK(BM_PreviewRedraw)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One frame of the mirror of a 240 x 32 sign.
void BM_MirrorFrame(benchmark::State& state) {
    PanelDisplayBoard b({32, 240});
    b.StoreMessage(1, "[jl3]ROAD WORK[nl]NEXT 2 KM");
    b.Activate(1);
    b.Board().Uart().SetPaced(true);
    b.Open(CLCD_CurrentDisplay::kMenuId);
    UntilQuiet(b, 0);
    const uint64_t droppedBefore = Dropped(b);
    Draws draws;
    for (auto _ : state) {
        // Up to the next frame (19 display cycles apart), then until the panel has it.
        b.Board().Heard();
        const uint64_t before = b.Board().Model().GetState().received;
        bool started = false;
        for (int t = 0; t < 400 && !started; ++t) {
            b.Board().Advance(1);
            for (const std::string& line : b.Board().Heard()) {
                started = started || line.rfind("r ", 0) == 0;
            }
        }
        draws.Add(state, UntilQuiet(b, before));
    }
    draws.Report(state, Dropped(b) - droppedBefore);
}
BENCHMARK(BM_MirrorFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
