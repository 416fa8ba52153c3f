// Tunnelled CAN frames to the panel: the control-panel CAN driver, the panel device's command
// write, the front-panel serial driver, the 16550 model and the simulated panel's CAN side on
// the stepped kernel. A frame is a 15-byte command, so at 19200 baud (1920 bytes/s) the link
// carries 128 frames a second at most. Paced, counter "frames_per_s" (simulated time) and
// "of_line_rate" (the share of those 128 reached); unpaced, "x_line_rate" in wall time. Frames
// the panel never got are counted in "missing".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "panel/tests/panel_link_board.h"
#include "peripherals/can_cp_driver.h"
#include "peripherals/can_cp_panel.h"
#include "platform/sim/panel_can_port.h"

namespace {

using testing_support::PanelLinkBoard;

constexpr int kFrames = 256;
constexpr double kLineFramesPerSecond = PanelLinkBoard::kBaud / 10.0 / 15.0;

// The panel as the driver sees it: reported revisions 0 and 7, the mirror idle.
class LinkPanel : public CCanCpPanel {
public:
    explicit LinkPanel(CLCD& lcd) : lcd_(lcd) {}
    uint8_t FirstRevision() const override { return 0; }
    uint8_t SecondRevision() const override { return 7; }
    bool MirrorDrawing() const override { return false; }
    uint32_t WriteCommand(const uint8_t* buffer, uint32_t length) override {
        return lcd_.WriteCommand(buffer, length);
    }

private:
    CLCD& lcd_;
};

class CountingPort : public sim::PanelCanPort {
public:
    void Deliver(const sim::PanelCanFrame&) override { ++frames; }
    uint64_t frames = 0;
};

LinkPanel* g_panel = nullptr;
CCanCpPanel* FindPanel() {
    return g_panel;
}

struct Tunnel {
    explicit Tunnel(bool paced) : board(paced), panel(board.Lcd()) {
        g_panel = &panel;
        driver.SetPanelLookup(&FindPanel);
        board.Model().AttachCanPort(&port);
        board.Advance(2);
    }
    ~Tunnel() {
        board.Model().AttachCanPort(nullptr);
        g_panel = nullptr;
    }
    // Writes kFrames frames on the firmware thread; the ticks until the panel has them all.
    uint64_t Send(uint64_t* missing) {
        const uint64_t before = port.frames;
        board.Start([this] {
            const uint8_t data[8] = {0x00, 0x01, 0x01, 0, 0, 0, 0, 0};
            for (int i = 0; i < kFrames; ++i) {
                driver.WritePacket(0x42100, 0, 8, data, 0);
            }
        });
        uint64_t ticks = 0;
        while (port.frames < before + kFrames && ticks < 100000) {
            board.Advance(1);
            ++ticks;
        }
        board.Advance(2);
        *missing += before + kFrames - std::min(port.frames, before + kFrames);
        return ticks;
    }

    PanelLinkBoard board;
    LinkPanel panel;
    CountingPort port;
    can_cp_driver driver;
};

void BM_TunnelPaced(benchmark::State& state) {
    Tunnel tunnel(true);
    uint64_t missing = 0;
    uint64_t ticks = 0;
    for (auto _ : state) {
        const uint64_t t = tunnel.Send(&missing);
        ticks += t;
        state.SetIterationTime(double(t) / 100.0);
    }
    const double perSecond = kFrames * double(state.iterations()) / (double(ticks) / 100.0);
    state.counters["frames_per_s"] = perSecond;
    state.counters["of_line_rate"] = perSecond / kLineFramesPerSecond;
    state.counters["missing"] = double(missing);
    state.counters["errors"] = double(tunnel.driver.errors);
}
BENCHMARK(BM_TunnelPaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TunnelUnpaced(benchmark::State& state) {
    Tunnel tunnel(false);
    uint64_t missing = 0;
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tunnel.Send(&missing);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["x_line_rate"] =
        kFrames * double(state.iterations()) / wall / kLineFramesPerSecond;
    state.counters["missing"] = double(missing);
    state.SetItemsProcessed(int64_t(kFrames * state.iterations()));
}
BENCHMARK(BM_TunnelUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
