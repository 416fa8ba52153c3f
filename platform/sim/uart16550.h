#pragma once
// A 16550 UART model: divisor latch, 16-byte FIFOs, IIR, LSR, MSR with deltas, MCR, and a level
// interrupt on the interrupt controller, driven under the model's lock and told to the controller
// once the lock is let go, so that the handler it runs finds the model free. Characters move at the
// programmed baud on the kernel clock (Tick, one per kernel tick) or unpaced. The line clock is
// needed only while characters wait, or while the far end asks for ticks: the model asks for it
// (the clock request) when that starts, and Tick says when it has ended. The far end (a
// pseudo-terminal, a TCP socket, the simulated panel or a memory pipe) takes transmitted bytes and
// feeds received ones from host threads; a far end that cannot take a byte leaves it in the
// transmit FIFO (THR stays full). Without a far end the line carries what is sent to nobody.
//
// Registers (byte offsets): 0 RBR/THR (DLL with DLAB), 1 IER (DLM with DLAB), 2 IIR/FCR, 3 LCR,
// 4 MCR, 5 LSR, 6 MSR, 7 SCR.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/sim/hw.h"
#include "platform/sim/uic.h"

namespace sim {

class UartFarEnd {
public:
    virtual ~UartFarEnd() = default;
    // One transmitted byte; false when it cannot be taken now (call Uart16550::FarEndReady later).
    virtual bool Take(uint8_t byte) = 0;
    // Bytes in order: how many were taken (a far end that takes them cheaper at once says so).
    virtual size_t TakeSome(const uint8_t* data, size_t length) {
        size_t taken = 0;
        while (taken < length && Take(data[taken])) {
            ++taken;
        }
        return taken;
    }
    // After a call of the UART's that handed it bytes, once the UART's lock is let go (on the
    // same thread, before that call returns): what taking them sets off that may reach the
    // kernel (a wake-up, a clock request) goes here.
    virtual void Settle() {}
    // The UART's input queue, full before, has room again (called under the UART's lock).
    // Calls from the UART come under its lock (Settle aside): a far end may call the UART back
    // there, but not the kernel.
    virtual void InputRoomFreed() {}
    // Once per kernel tick while the line clock runs, paced or not, with the UART's lock held
    // (Receive may be called). LineTickWanted, asked after each line tick, keeps the clock
    // running; a far end that comes to want ticks between them says so (FarEndWantsTicks).
    virtual void LineTick() {}
    virtual bool LineTickWanted() const { return false; }
};

class Uart16550 : public hw::Device {
public:
    static constexpr uint32_t kPort0Base = 0xEF600300;
    static constexpr uint32_t kPort1Base = 0xEF600400;
    static constexpr uint32_t kPort0Source = 0x80000000;
    static constexpr uint32_t kPort1Source = 0x40000000;
    static constexpr uint32_t kClockHz = 1843200;
    static constexpr size_t kFifo = 16;
    // Received bytes the model queues ahead of the receive FIFO.
    static constexpr size_t kInputLimit = 65536;

    // MSR / MCR bits.
    static constexpr uint8_t kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80;
    static constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02;

    Uart16550(uint32_t base, uint32_t source, Uic* uic);
    ~Uart16550() override;
    Uart16550(const Uart16550&) = delete;
    Uart16550& operator=(const Uart16550&) = delete;

    // Places the 8 registers on the bus (a smaller region, the NVRAM's scratch byte, stays
    // the other device's) / takes them off.
    bool Attach();
    void Detach();

    void SetFarEnd(UartFarEnd* far);
    // The interrupt controller the line goes to (null: none, between boots).
    void SetUic(Uic* uic);
    // Power-up state: registers, FIFOs and queued input cleared, the interrupt line dropped; the
    // modem inputs the far end drives stay.
    void Reset();
    // Unpaced: every byte moves at once; paced: at the programmed baud, one Tick per kernel tick.
    void SetPaced(bool paced);
    // Called (outside the model's lock) when paced characters start to wait for the line clock.
    void SetClockRequest(std::function<void()> request);
    // With a scheduler, a character written waits in the transmit FIFO until the drain the
    // scheduler was handed runs (the board runs it once the firmware's burst of work ends), so
    // that the transmitter empties, and interrupts, once for many characters; paced, the drain
    // sends what the line's credit allows and leaves the rest to Tick. Without a scheduler the
    // characters go at once. Called outside the model's lock, once per drain.
    using Scheduler = std::function<void(std::function<void()> drain)>;
    void SetTransmitScheduler(Scheduler schedule);
    // One tick of the line clock; false once no character waits for it (the clock may stop:
    // the line then keeps a full tick's worth of credit, as if it had gone on ticking).
    bool Tick();
    bool Busy() const;

    // Far-end side (any host thread).
    // Queues received bytes; returns how many were taken (the rest wait at the far end).
    size_t Receive(const uint8_t* data, size_t length);
    size_t InputRoom() const;
    // Modem inputs as the far end drives them (MSR bits kCts, kDsr, kRi, kDcd).
    void SetModemInputs(uint8_t msrBits);
    uint8_t ModemOutputs() const;  // MCR bits kMcrDtr, kMcrRts
    // The far end can take bytes again.
    void FarEndReady();
    // The far end has something for its next line ticks (LineTickWanted now answers true).
    void FarEndWantsTicks();

    uint32_t Baud() const;
    uint32_t Base() const { return base_; }
    uint32_t Overruns() const;
    // Whether a call is inside the model now (a register access, a far end's call); its own
    // interrupt handler never finds one.
    bool Entered() const;

    uint32_t Read(uint32_t offset, unsigned width) override;
    void Write(uint32_t offset, unsigned width, uint32_t value) override;

private:
    // What the calls into the model leave to do once the outermost has let go of the lock: the
    // far end settled, the line's change told to the controller, the line clock asked for, a
    // drain scheduled.
    struct After {
        UartFarEnd* far = nullptr;
        Uic* uic = nullptr;
        std::function<void()> request;
        Scheduler schedule;
    };
    // One call into the model: its lock, held until the call leaves (after: where the outermost
    // puts what is left to do; asksClock: the call asks for the line clock if characters now
    // wait for it; settled: it waits until no call is settling the far end or telling the
    // controller of a change, so that neither is replaced or ended while a call uses it).
    class Entry;
    friend class Entry;
    void Leave(bool asksClock, After* after);
    // Does what the calls left (with the lock let go).
    void Finish(After& after);

    uint8_t ReadReg(uint32_t offset);
    void WriteReg(uint32_t offset, uint8_t value);
    void RefillRx();
    void DrainTx();
    // Whether to ask for the line clock now (characters wait and it was not asked for).
    bool WantsClock();
    // Whether to schedule a drain now (a character waits for one and none is scheduled).
    bool WantsDrain();
    void ScheduledDrain();
    bool TickLocked();
    bool BusyLocked() const;  // Busy with the lock already held
    uint8_t Identification() const;
    // Drives the line to the controller's level input (lock held); the controller hears of a
    // change when the outermost call leaves.
    void UpdateLine();

    // Recursive: a far end called under it may call back (the panel's answer, a line tick's
    // input), never the interrupt handler, which runs only once the lock is let go.
    mutable std::recursive_mutex mutex_;
    const uint32_t base_;
    const uint32_t source_;
    Uic* uic_;
    UartFarEnd* far_ = nullptr;
    std::function<void()> clockRequest_;
    bool clockAsked_ = false;
    Scheduler transmitScheduler_;
    bool drainScheduled_ = false;  // a drain was handed to the scheduler and has not run
    bool drainWanted_ = false;     // an access wrote a character: schedule as it ends
    unsigned depth_ = 0;           // calls under way (a far end's call back nests)
    bool lineChanged_ = false;     // the controller is told when the outermost call leaves
    bool clockCheck_ = false;      // a call asks for the clock as the outermost leaves
    bool handedOver_ = false;      // the far end took bytes: it settles as the outermost leaves
    unsigned finishing_ = 0;       // calls using the far end or controller with the lock let go
    std::condition_variable_any finished_;
    bool attached_ = false;
    bool paced_ = false;
    bool level_ = false;
    bool farWantsTicks_ = false;  // the far end's LineTickWanted, as last told or asked

    uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, fcr_ = 0;
    uint8_t msr_ = 0;  // inputs (high nibble) and deltas (low nibble)
    uint16_t divisor_ = 0;
    bool thrInterrupt_ = false;
    bool overrun_ = false;
    uint32_t overruns_ = 0;
    std::deque<uint8_t> rxFifo_, txFifo_, input_;
    // Characters the line may still carry in this tick (paced).
    uint32_t rxCredit_ = 0, txCredit_ = 0, fraction_ = 0;
};

}  // namespace sim
