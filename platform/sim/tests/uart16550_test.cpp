// The 16550 model: divisor latch, FIFOs and the interrupt identification, modem-status deltas,
// a far end that refuses bytes, paced characters, the NVRAM's scratch byte on UART 0 and the
// line's handler on the kernel.
#include "platform/sim/uart16550.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/tx_api.h"
#include "platform/sim/can_network.h"
#include "platform/sim/can_test_node.h"
#include "platform/sim/hw.h"
#include "platform/sim/panel_can_bridge.h"
#include "platform/sim/panel_model.h"
#include "platform/sim/panel_uart_end.h"
#include "platform/sim/uart_pipe.h"
#include "platform/sim/uic.h"

namespace uart16550_test {
namespace {

constexpr uint32_t kBase = sim::Uart16550::kPort1Base;
constexpr uint32_t kSource = sim::Uart16550::kPort1Source;

class UartModelTest : public ::testing::Test {
protected:
    UartModelTest() : uart_(kBase, kSource, &uic_) {
        uic_.Attach();
        uart_.Attach();
        pipe_ = std::make_unique<sim::UartPipe>(uart_);
        hw::Write8(kBase + 3, 0x80);
        hw::Write8(kBase + 0, 1);  // 115200
        hw::Write8(kBase + 1, 0);
        hw::Write8(kBase + 3, 0x03);
        hw::Write8(kBase + 2, 0x07);
    }
    ~UartModelTest() override {
        pipe_.reset();
        uart_.Detach();
        uic_.Detach();
    }
    uint8_t Reg(uint32_t offset) { return hw::Read8(kBase + offset); }

    sim::Uic uic_;
    sim::Uart16550 uart_;
    std::unique_ptr<sim::UartPipe> pipe_;
};

TEST_F(UartModelTest, InterruptSourcesInPriorityOrderAndTheirClearing) {
    EXPECT_EQ(uart_.Baud(), 115200u);
    EXPECT_EQ(Reg(2) & 0x0F, 0x01);  // nothing enabled
    hw::Write8(kBase + 1, 0x0B);     // receive, transmit empty, modem status
    EXPECT_EQ(Reg(2) & 0x0F, 0x02) << "enabling with THR empty raises transmit empty";
    EXPECT_EQ(Reg(2) & 0x0F, 0x00) << "read clears it; the pipe's lines left a modem delta";
    EXPECT_EQ(Reg(6) & 0xB0, 0xB0);  // CTS, DSR, DCD on
    EXPECT_EQ(Reg(2) & 0x0F, 0x01);
    pipe_->Inject("ab", 2);
    EXPECT_TRUE(uic_.Status() & kSource);
    EXPECT_EQ(Reg(2) & 0x0F, 0x04);
    EXPECT_EQ(Reg(5) & 0x01, 0x01);
    EXPECT_EQ(Reg(0), 'a');
    EXPECT_EQ(Reg(0), 'b');
    EXPECT_EQ(Reg(5) & 0x01, 0x00);
    pipe_->SetDcd(false);
    EXPECT_EQ(Reg(2) & 0x0F, 0x00);
    EXPECT_EQ(Reg(6), 0x38) << "DCD off with its delta bit";
    EXPECT_EQ(Reg(6), 0x30) << "deltas clear on reading";
    hw::Write8(kBase + 4, 0x03);
    EXPECT_TRUE(pipe_->Rts());
    EXPECT_TRUE(pipe_->Dtr());
}

TEST_F(UartModelTest, AFarEndThatCannotTakeABytesLeavesTheTransmitterFull) {
    pipe_->SetCapacity(0);
    for (uint8_t i = 0; i < 20; ++i) {
        hw::Write8(kBase, i);
    }
    EXPECT_EQ(Reg(5) & 0x60, 0x00) << "THR and transmitter busy";
    pipe_->SetCapacity(SIZE_MAX);
    EXPECT_EQ(Reg(5) & 0x60, 0x60);
    const auto out = pipe_->Collect();
    ASSERT_EQ(out.size(), 16u) << "a full FIFO drops further writes";
    EXPECT_EQ(out[15], 15);
}

TEST_F(UartModelTest, PacedCharactersMoveAtTheBaudPerTick) {
    uart_.SetPaced(true);
    hw::Write8(kBase + 3, 0x80);
    hw::Write8(kBase + 0, 12);  // 9600 baud: 9.6 characters per 10 ms tick
    hw::Write8(kBase + 3, 0x03);
    const std::vector<uint8_t> in(40, 'x');
    pipe_->Inject(in.data(), in.size());
    EXPECT_EQ(Reg(5) & 0x01, 0x00) << "nothing on the line before a tick";
    uart_.Tick();
    unsigned got = 0;
    while (Reg(5) & 0x01) {
        Reg(0);
        ++got;
    }
    EXPECT_EQ(got, 9u);
    // The tick's nine characters of transmit time go at once; the rest wait for the next.
    for (uint8_t i = 0; i < 12; ++i)
        hw::Write8(kBase, i);
    EXPECT_EQ(pipe_->Collect().size(), 9u);
    uart_.Tick();
    EXPECT_EQ(pipe_->Collect().size(), 3u);
}

TEST_F(UartModelTest, TheLineClockIsAskedForWhenCharactersWaitAndStopsAfterAnIdleTick) {
    int asked = 0;
    uart_.SetPaced(true);
    uart_.SetClockRequest([&] { ++asked; });
    EXPECT_FALSE(uart_.Tick()) << "an idle line needs no clock";
    EXPECT_EQ(asked, 0);
    // 115200 baud: 115 characters a tick, 131 with the FIFO's room.
    const std::vector<uint8_t> in(300, 'x');
    pipe_->Inject(in.data(), in.size());
    pipe_->Inject(in.data(), 10);
    EXPECT_EQ(asked, 1) << "asked once while characters wait";
    EXPECT_EQ(Reg(5) & 0x01, 0x01) << "an idle line's credit moves the first ones at once";
    unsigned got = 0;
    int ticks = 0;
    for (; ticks < 10 && uart_.Tick(); ++ticks) {
        while (Reg(5) & 0x01) {
            Reg(0);
            ++got;
        }
    }
    EXPECT_EQ(got, 310u);
    EXPECT_EQ(ticks, 3) << "three ticks carry them, the fourth finds nothing to do";
    EXPECT_EQ(asked, 1);
    hw::Write8(kBase, 'y');
    EXPECT_EQ(pipe_->Collect(), std::vector<uint8_t>{'y'}) << "an idle line's credit";
    EXPECT_EQ(asked, 1);
    pipe_->SetCapacity(0);
    hw::Write8(kBase, 'z');
    EXPECT_EQ(asked, 2) << "asked again once the clock stopped and a character waits";
}

// Answers each byte it is sent with the byte twice, handed over at its next line tick (as the
// simulated panel answers its commands).
class AnsweringEnd : public sim::UartFarEnd {
public:
    explicit AnsweringEnd(sim::Uart16550& uart) : uart_(uart) {}
    bool Take(uint8_t byte) override {
        Answer(byte);
        Answer(byte);
        return true;
    }
    void LineTick() override {
        uart_.Receive(answers_.data(), answers_.size());
        answers_.clear();
    }
    bool LineTickWanted() const override { return !answers_.empty(); }
    void Answer(uint8_t byte) {
        answers_.push_back(byte);
        uart_.FarEndWantsTicks();
    }

private:
    sim::Uart16550& uart_;
    std::vector<uint8_t> answers_;
};

TEST_F(UartModelTest, AFarEndWithAnswersGetsTheLineClockUntilItHasHandedThemOver) {
    AnsweringEnd far(uart_);
    int asked = 0;
    uart_.SetPaced(true);
    uart_.SetClockRequest([&] { ++asked; });
    uart_.SetFarEnd(&far);
    auto received = [&] {
        std::vector<uint8_t> bytes;
        while (Reg(5) & 0x01) {
            bytes.push_back(Reg(0));
        }
        return bytes;
    };
    struct Case {
        const char* what;
        bool fromOutside;  // the answer comes from the far end's side, not within an access
    };
    for (const Case& c : {Case{"answered within the register access", false},
                          Case{"answered from the far end's side", true}}) {
        SCOPED_TRACE(c.what);
        const int before = asked;
        if (c.fromOutside) {
            far.Answer('b');
            far.Answer('b');
        } else {
            hw::Write8(kBase, 'b');
        }
        EXPECT_EQ(asked, before + 1) << "the clock is asked for once";
        EXPECT_TRUE(received().empty()) << "answers wait for the far end's tick";
        Reg(5);
        EXPECT_EQ(asked, before + 1);
        int ticks = 1;
        while (ticks < 5 && uart_.Tick()) {
            ++ticks;
        }
        EXPECT_LE(ticks, 2) << "the clock stops once they are handed over";
        EXPECT_EQ(received(), (std::vector<uint8_t>{'b', 'b'}));
        Reg(5);
        EXPECT_EQ(asked, before + 1) << "a line with nothing waiting asks for no clock";
    }
    uart_.SetFarEnd(nullptr);
}

// A far end that takes bytes in batches and keeps the size of each.
class BatchEnd : public sim::UartFarEnd {
public:
    bool Take(uint8_t byte) override { return TakeSome(&byte, 1) == 1; }
    size_t TakeSome(const uint8_t* data, size_t length) override {
        batches.push_back(length);
        bytes.insert(bytes.end(), data, data + length);
        return length;
    }
    std::vector<size_t> batches;
    std::vector<uint8_t> bytes;
};

// With a scheduler, written characters wait in the FIFO (THR not empty, no transmit interrupt,
// no line clock) until the one drain scheduled for them runs; the far end gets them at once.
TEST_F(UartModelTest, WithATransmitSchedulerCharactersWaitForOneDrain) {
    struct Case {
        const char* what;
        bool paced;
        size_t sentByTheDrain;  // of 16 (9600 baud paced: no credit before the first tick)
        int clockAsks;
    };
    for (const Case& c : {Case{"unpaced", false, 16, 0}, Case{"paced", true, 0, 1}}) {
        SCOPED_TRACE(c.what);
        BatchEnd far;
        std::vector<std::function<void()>> drains;
        int asked = 0;
        uart_.Reset();
        uart_.SetPaced(c.paced);
        uart_.SetFarEnd(&far);
        uart_.SetClockRequest([&] { ++asked; });
        uart_.SetTransmitScheduler([&](std::function<void()> drain) { drains.push_back(drain); });
        auto setBaud = [&] {
            hw::Write8(kBase + 3, 0x80);
            hw::Write8(kBase + 0, 12);  // 9600 baud
            hw::Write8(kBase + 3, 0x03);
        };
        setBaud();
        hw::Write8(kBase + 1, 0x02);  // transmit empty
        EXPECT_EQ(Reg(2) & 0x0F, 0x02);
        for (uint8_t i = 0; i < 16; ++i) {
            hw::Write8(kBase, i);
        }
        EXPECT_EQ(drains.size(), 1u) << "one drain for all of them";
        EXPECT_TRUE(far.bytes.empty());
        EXPECT_EQ(Reg(5) & 0x60, 0x00) << "THR and transmitter busy";
        EXPECT_EQ(Reg(2) & 0x0F, 0x01) << "no transmit interrupt before the drain";
        EXPECT_EQ(asked, 0) << "no line clock before the drain";
        drains[0]();
        EXPECT_EQ(far.bytes.size(), c.sentByTheDrain);
        EXPECT_EQ(asked, c.clockAsks);
        for (int tick = 0; tick < 3 && far.bytes.size() < 16; ++tick) {
            uart_.Tick();
        }
        ASSERT_EQ(far.bytes.size(), 16u);
        EXPECT_EQ(far.bytes[15], 15);
        if (!c.paced) {
            EXPECT_EQ(far.batches, std::vector<size_t>{16}) << "handed over in one batch";
        }
        EXPECT_EQ(Reg(5) & 0x60, 0x60);
        EXPECT_EQ(Reg(2) & 0x0F, 0x02) << "the emptied transmitter interrupts";
        hw::Write8(kBase, 'x');
        EXPECT_EQ(drains.size(), 2u) << "the next character schedules the next drain";
        // A drain that never runs (its kernel went with a board restart) holds nothing back
        // after a reset.
        uart_.Reset();
        setBaud();
        hw::Write8(kBase, 'y');
        EXPECT_EQ(drains.size(), 3u);
        uart_.SetTransmitScheduler(nullptr);
        if (c.paced) {
            uart_.Tick();  // the reset took the line's credit
        }
        EXPECT_EQ(far.bytes.back(), 'y') << "without a scheduler the waiting characters go";
        uart_.SetClockRequest(nullptr);
        uart_.SetFarEnd(nullptr);
    }
}

// The panel as the far end: a CAN frame the firmware tunnels to it wakes the panel's network
// (a kernel call on the board) once the write that completed it has left the UART.
TEST_F(UartModelTest, TheFramesThePanelTakesWakeItsNetworkOutsideTheUart) {
    sim::PanelModel model;
    sim::CanNetwork network(sim::PanelCanBridge::kNetwork);
    sim::PanelCanBridge bridge(model);
    sim::CanTestNode sensor;
    network.Attach(&bridge);
    network.Attach(&sensor);
    std::vector<bool> wokenInside;
    network.SetClockRequest([&] { wokenInside.push_back(uart_.Entered()); });
    {
        sim::PanelUartEnd end(uart_, model);
        for (uint8_t byte : std::vector<uint8_t>{0xFE, 'A', 0x00, 0x38, 0x42, 0x0C, 0x08, 0, 1, 1,
                                                 0, 0, 0, 0, 0}) {
            hw::Write8(kBase, byte);
        }
        EXPECT_EQ(wokenInside, std::vector<bool>{false});
        network.Tick();
        network.Tick();
        ASSERT_EQ(sensor.Heard().size(), 1u);
        EXPECT_EQ(sensor.Heard()[0].id, 0x42106u);
    }
    network.Detach(&sensor);
    network.Detach(&bridge);
}

TEST_F(UartModelTest, ResetKeepsTheFarEndsLinesAndDropsWhatWasQueued) {
    hw::Write8(kBase + 1, 0x0F);
    pipe_->SetCapacity(0);
    hw::Write8(kBase, 'a');
    pipe_->Inject("bc", 2);
    pipe_->SetDcd(false);
    uart_.Reset();
    EXPECT_EQ(uart_.Baud(), 0u);
    EXPECT_EQ(Reg(1), 0x00);
    EXPECT_EQ(Reg(5), 0x60) << "no data, transmitter empty";
    EXPECT_EQ(Reg(6), 0x30) << "CTS and DSR still on, DCD off, no deltas";
    uic_.DcrWrite(sim::Uic::kStatus, kSource);
    EXPECT_FALSE(uic_.Status() & kSource) << "the interrupt line is down";
    pipe_->SetCapacity(SIZE_MAX);
    EXPECT_TRUE(pipe_->Collect().empty());
}

TEST(UartModel, TheScratchByteOfUart0StaysWithTheDeviceThatOwnsIt) {
    class Scratch : public hw::Device {
    public:
        uint32_t Read(uint32_t, unsigned) override { return value; }
        void Write(uint32_t, unsigned, uint32_t v) override { value = v; }
        uint32_t value = 0x42;
    } scratch;
    sim::Uart16550 uart(sim::Uart16550::kPort0Base, sim::Uart16550::kPort0Source, nullptr);
    ASSERT_TRUE(hw::Register(sim::Uart16550::kPort0Base + 7, 1, &scratch));
    ASSERT_TRUE(uart.Attach());
    EXPECT_EQ(hw::Read8(sim::Uart16550::kPort0Base + 7), 0x42);
    hw::Write8(sim::Uart16550::kPort0Base + 4, 0x02);
    EXPECT_EQ(uart.ModemOutputs(), 0x02);
    hw::Unregister(&scratch);
}

// The UART's line on the stepped kernel, its handler on an interrupt line: what the threads and
// the handler see.
struct LineBoard {
    static constexpr unsigned kLine = 3;
    sim::Uic uic;
    sim::Uart16550 uart{kBase, kSource, &uic};
    TX_SEMAPHORE go{};
    TX_THREAD high{}, low{};
    alignas(16) unsigned char highStack[1024], lowStack[1024];
    bool masked = false;
    std::string trace;
    bool handlerInside = false;  // the handler found a call inside the model

    static LineBoard* current;
    static void Handler(std::uintptr_t) {
        current->handlerInside |= current->uart.Entered();
        current->trace += "handler ";
        hw::Read8(kBase + 2);  // the transmitter's interrupt, read, is gone
        current->uic.DcrWrite(sim::Uic::kStatus, kSource);
    }
    static void High(ULONG_PTR) {
        tx_semaphore_get(&current->go, TX_WAIT_FOREVER);
        current->trace += "high ";
    }
    // A host helper readies the higher thread (as lwIP's thread readies the IP thread), then
    // the lower one enables the transmitter's interrupt with the transmitter empty.
    static void Low(ULONG_PTR) {
        std::thread([] { tx_semaphore_put(&current->go); }).join();
        if (!current->masked) {
            Store();
            return;
        }
        TX_INTERRUPT_SAVE_AREA
        TX_DISABLE
        Store();
        TX_RESTORE
    }
    static void Store() {
        hw::Write8(kBase + 1, 0x02);
        current->trace += "stored ";
    }
};
LineBoard* LineBoard::current = nullptr;

// The handler runs once the store has left the model: at once for a thread with interrupts
// enabled, before the higher thread takes over; at the restore for a thread that masked them,
// which the store does not switch out.
TEST(UartOnTheKernel, AStoreThatRaisesTheLineHasLeftTheModelWhenItsHandlerRuns) {
    struct Case {
        const char* what;
        bool masked;
        const char* trace;
    };
    for (const Case& c : {Case{"interrupts enabled", false, "handler high stored "},
                          Case{"interrupts masked", true, "stored handler high "}}) {
        SCOPED_TRACE(c.what);
        LineBoard board;
        LineBoard::current = &board;
        board.masked = c.masked;
        board.uic.Attach();
        board.uart.Attach();
        board.uic.DcrWrite(sim::Uic::kEnable, kSource);
        board.uic.SetAssertHook([] { kernel::RaiseInterrupt(LineBoard::kLine); });
        {
            kernel::Kernel k;
            k.Start([&](void*) {
                kernel::RegisterInterrupt(LineBoard::kLine, &LineBoard::Handler, 0);
                tx_semaphore_create(&board.go, "go", 0);
                tx_thread_create(&board.high, "high", &LineBoard::High, 0, board.highStack,
                                 sizeof board.highStack, 1, 1, TX_NO_TIME_SLICE, TX_AUTO_START);
                tx_thread_create(&board.low, "low", &LineBoard::Low, 0, board.lowStack,
                                 sizeof board.lowStack, 5, 5, TX_NO_TIME_SLICE, TX_AUTO_START);
            });
            EXPECT_EQ(board.trace, c.trace);
            EXPECT_FALSE(board.handlerInside) << "the handler ran inside the store";
        }
        board.uic.SetAssertHook(nullptr);
        board.uart.Detach();
        board.uic.Detach();
    }
}

}  // namespace
}  // namespace uart16550_test
