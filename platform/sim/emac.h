#pragma once
// The processor's Ethernet MAC (EMAC, registers at 0xEF600800) with its memory-access layer
// (MAL, DCRs 0x180-0x1E0) and the chip-control DCR 0xAA. Descriptors and buffers are read and
// written in board RAM by bus address (hw::MapMemory). Channel 0 each way.
//
// Transmit: a write of 0x80000000 to transmit mode 0 sends the ready descriptors from the
// current one; each frame (padded to 60 bytes) goes to the wire sink. Receive: frames offered
// by the wire are queued (bounded) and moved into the receive ring by Pump, which the owner runs
// on the board (kernel::Post) through the schedule hook. While the ring has no ready descriptor
// the frames wait in the queue, as a MAC holds what a full ring cannot take and its link
// partner paces the rest: the next register access of the driver that finds a descriptor ready
// again (its end-of-buffer acknowledgement, a transmit, the receive channel set active after a
// refill) runs Pump anew; the ring's memory is not watched. Once kPauseAt frames
// wait, the link partner is told to pause (the pause hook, as a PAUSE frame would) until Pump
// has brought the queue down to kResumeAt; what it sends meanwhile (frames already under way)
// still waits, and the queue drops only beyond kMaxInbox. The MAL's interrupt outputs are levels
// on the UIC, each held while its status register (end of buffer of a descriptor that asks for
// an interrupt, descriptor error, system error) holds a bit: an end of buffer that comes while
// its handler runs, after the handler cleared the status, outlives the acknowledgement at the
// controller.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/sim/hw.h"
#include "platform/sim/phy.h"
#include "platform/sim/uic.h"

namespace sim {

class Emac : public hw::Device, public hw::DcrDevice {
public:
    static constexpr uint32_t kBase = 0xEF600800;
    static constexpr uint32_t kSize = 0x70;
    static constexpr size_t kMaxInbox = 4096;
    static constexpr size_t kPauseAt = 64;
    static constexpr size_t kResumeAt = 16;

    // UIC sources (source n is bit 0x80000000 >> n).
    static constexpr uint32_t kIrqMalSystemError = 0x00200000;
    static constexpr uint32_t kIrqTxEob = 0x00100000;
    static constexpr uint32_t kIrqRxEob = 0x00080000;
    static constexpr uint32_t kIrqTxDescriptorError = 0x00040000;
    static constexpr uint32_t kIrqRxDescriptorError = 0x00020000;
    static constexpr uint32_t kIrqMal = 0x003E0000;

    using Sink = std::function<void(const uint8_t* frame, size_t length)>;
    using Schedule = std::function<void(std::function<void()>)>;
    // Called with true when the link partner should stop sending, false when it may go on (with
    // the MAC's lock held: it must not call back into the MAC).
    using Pause = std::function<void(bool paused)>;

    struct Counters {
        uint64_t framesSent = 0;
        uint64_t framesReceived = 0;
        uint64_t rxOverruns = 0;    // times the ring was full (the frames waited)
        uint64_t rxFiltered = 0;    // not for this station
        uint64_t rxDisabled = 0;    // receiver or channel off
        uint64_t inboxDropped = 0;  // the queue in front of the ring was full
        uint64_t pauses = 0;        // times the link partner was told to pause
    };

    explicit Emac(Uic* uic);
    ~Emac() override;
    Emac(const Emac&) = delete;
    Emac& operator=(const Emac&) = delete;

    bool Attach();
    void Detach();

    void SetSink(Sink sink);
    // How Pump gets run after a frame is offered (default: at once, on the caller's thread).
    void SetSchedule(Schedule schedule);
    void SetPause(Pause pause);

    // Wire side (any thread): a frame without FCS.
    void Offer(const uint8_t* frame, size_t length);
    // Moves queued frames into the receive ring.
    void Pump();

    // Test hooks: status bits for the next received frame; a MAL system error; MDIO stalls.
    void InjectRxStatus(uint16_t bits);
    void RaiseSystemError(uint32_t errorStatus);
    void SetMdioStuck(bool stuck);

    Phy& GetPhy() { return phy_; }
    Counters GetCounters() const;
    uint32_t Register(uint32_t offset) const;
    uint32_t Dcr(uint32_t reg) const;

    uint32_t Read(uint32_t offset, unsigned width) override;
    void Write(uint32_t offset, unsigned width, uint32_t value) override;
    uint32_t DcrRead(uint32_t reg) override;
    void DcrWrite(uint32_t reg, uint32_t value) override;

private:
    using Delivery = std::vector<uint8_t>;
    void Transmit(std::vector<Delivery>* out);
    void ReceiveOne(const std::vector<uint8_t>& frame);
    // Whether the ring takes a frame now (lock held): the receiver is off (the frame is
    // dropped), or the current descriptor is ready.
    bool RingTakes() const;
    // After an access of the driver (lock held): the schedule to run Pump with, when frames wait
    // for a descriptor that is ready again.
    Schedule PumpIfRingTakes();
    void MalWrite(uint32_t reg, uint32_t value);  // lock held
    // The MAL's interrupt lines from its status registers (lock held); then, with the lock let
    // go, Notify.
    void DriveLines();
    void Notify();
    bool Accepts(const std::vector<uint8_t>& frame) const;
    void Mdio(uint32_t value);

    mutable std::mutex mutex_;
    Uic* uic_;
    Phy phy_;
    Sink sink_;
    Schedule schedule_;
    std::deque<std::vector<uint8_t>> inbox_;
    Pause pause_;
    bool paused_ = false;  // the link partner was told to pause
    bool pumpScheduled_ = false;
    bool ringFull_ = false;  // frames wait in the inbox for a ready descriptor
    uint32_t regs_[kSize / 4] = {};
    uint32_t mal_[0x70] = {};  // DCRs 0x180..0x1EF
    uint32_t chipControl_ = 0;
    unsigned txIndex_ = 0;
    unsigned rxIndex_ = 0;
    uint16_t injectedStatus_ = 0;
    bool mdioStuck_ = false;
    bool attached_ = false;
    Counters counters_;
};

}  // namespace sim
