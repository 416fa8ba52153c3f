// The panel link end to end: the panel device, the front-panel serial driver, the 16550 model
// and the simulated panel on the stepped kernel. Paced at 19200 baud a full-screen bitmap and a
// full text screen must take their line time within 2 % (counter "of_line_time", simulated
// time; nothing dropped); unpaced they must go 20 times the line rate or more (counter
// "x_line_rate", wall time).
//
// Four bitmaps or twenty text screens go back to back per iteration (more than the 4000-byte
// ring: the writer waits for room as a real one does), so that the 10 ms tick is small against
// what is measured.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "panel/tests/panel_link_board.h"

namespace {

using testing_support::PanelLinkBoard;

constexpr int kBitmaps = 4;
constexpr int kScreens = 20;
constexpr double kCharsPerTick = PanelLinkBoard::kBaud / 10.0 / 100.0;

// A full-screen bitmap of every byte value (0xFE and 0xFF escaped: 14 more bytes).
const std::vector<uint8_t>& BitmapData() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes(240 / 8 * 64);
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = uint8_t(i);
        }
        return bytes;
    }();
    return data;
}
constexpr uint64_t kBitmapBytes = 6 + 1920 + 14;
// Eight rows of 40 characters, each after its cursor command.
constexpr uint64_t kScreenBytes = 8 * (4 + 40);

void DrawBitmaps(PanelLinkBoard& board) {
    for (int i = 0; i < kBitmaps; ++i) {
        board.Lcd().Bitmap(0, 0, 240, 64, BitmapData().data());
    }
}

void DrawScreens(PanelLinkBoard& board) {
    for (int i = 0; i < kScreens; ++i) {
        for (int row = 1; row <= 8; ++row) {
            board.Lcd().PrintLinePadded(row, CLCD::kLeft, "Screen %d row %d: the quick brown fox",
                                        i, row);
        }
    }
}

// Runs draw on the firmware thread; the ticks until the panel has received bytes more. Bytes
// that never arrived are added to missing.
uint64_t Transfer(PanelLinkBoard& board, void (*draw)(PanelLinkBoard&), uint64_t bytes,
                  uint64_t* missing) {
    const uint64_t before = board.Model().GetState().received;
    board.Start([&board, draw] { draw(board); });
    const ULONG ticks = board.TicksUntilReceived(before + bytes, 100000);
    board.Advance(2);
    const uint64_t got = board.Model().GetState().received - before;
    *missing += got < bytes ? bytes - got : 0;
    return ticks;
}

void Paced(benchmark::State& state, void (*draw)(PanelLinkBoard&), uint64_t bytes) {
    PanelLinkBoard board(true);
    board.Advance(2);
    uint64_t dropped = 0;
    uint64_t ticks = 0;
    for (auto _ : state) {
        const uint64_t t = Transfer(board, draw, bytes, &dropped);
        ticks += t;
        state.SetIterationTime(double(t) / 100.0);
    }
    const double lineTicks = double(bytes) / kCharsPerTick * double(state.iterations());
    state.counters["of_line_time"] = double(ticks) / lineTicks;
    state.counters["dropped"] = double(dropped + board.Port().TxDropped() + board.dropped);
    state.counters["bytes"] = double(bytes);
}

void Unpaced(benchmark::State& state, void (*draw)(PanelLinkBoard&), uint64_t bytes) {
    PanelLinkBoard board(false);
    board.Advance(2);
    uint64_t dropped = 0;
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Transfer(board, draw, bytes, &dropped);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double lineSeconds = double(bytes) / (kCharsPerTick * 100.0);
    state.counters["x_line_rate"] = lineSeconds * double(state.iterations()) / wall;
    state.counters["dropped"] = double(dropped + board.Port().TxDropped() + board.dropped);
    state.SetBytesProcessed(int64_t(bytes * state.iterations()));
}

void BM_BitmapPaced(benchmark::State& state) {
    Paced(state, &DrawBitmaps, kBitmaps * kBitmapBytes);
}
BENCHMARK(BM_BitmapPaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TextScreenPaced(benchmark::State& state) {
    Paced(state, &DrawScreens, kScreens * kScreenBytes);
}
BENCHMARK(BM_TextScreenPaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BitmapUnpaced(benchmark::State& state) {
    Unpaced(state, &DrawBitmaps, kBitmaps * kBitmapBytes);
}
BENCHMARK(BM_BitmapUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextScreenUnpaced(benchmark::State& state) {
    Unpaced(state, &DrawScreens, kScreens * kScreenBytes);
}
BENCHMARK(BM_TextScreenUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
