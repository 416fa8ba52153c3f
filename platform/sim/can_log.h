#pragma once
// The board's log of one CAN network: a node that takes every frame off the wire without
// acknowledging it and writes it as candump -L does, "(secs.usecs) NET ID#DATA", timed by the
// board's clock (its seconds at the network's tick 0, then the ticks). Frames the board's tools
// put on the network go through it too and are logged when they end. The file is flushed every
// tick that wrote to it and, past kRotateBytes, renamed to PATH.1 (one older file kept) and
// started again.

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/sim/can_node.h"

namespace sim {

class CanLog : public CanNode {
public:
    static constexpr uint64_t kRotateBytes = 8u << 20;

    // path: the log file (its directory is created); empty: frames are counted, not written.
    CanLog(std::string network, std::string path, uint64_t rotateBytes = kRotateBytes);
    ~CanLog() override;

    // The board's time, seconds since 1970, at the network's tick 0.
    void SetEpoch(int64_t seconds) { epoch_ = seconds; }
    // Puts a frame of the board's tools on the network; false when not attached or refused.
    bool Inject(const CanFrame& frame) { return Transmit(frame); }

    const std::string& Name() const { return network_; }
    uint64_t Logged() const { return logged_; }
    const std::string& Path() const { return path_; }
    // The line logged for a frame at a network tick.
    std::string Line(uint64_t tick, const CanFrame& frame) const;

    bool Receive(const CanFrame& frame) override;
    void Sent(const CanFrame& frame, bool acknowledged) override;
    void Tick(uint64_t now) override;

private:
    void Write(const CanFrame& frame);
    void Open();

    std::string network_;
    std::string path_;
    uint64_t rotateBytes_;
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    bool dirty_ = false;
    int64_t epoch_ = 0;
    uint64_t now_ = 0;
    uint64_t logged_ = 0;
};

}  // namespace sim
