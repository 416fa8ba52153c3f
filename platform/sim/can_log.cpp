/*
 * Logs a CAN network's traffic as candump lines. The network calls Receive or Sent, and Write
 * stamps each frame with the tick set by the last Tick, appends it to the file and rotates the
 * file at the size limit. Tick flushes the previous tick's lines.
 */
#include "platform/sim/can_log.h"

#include <cinttypes>
#include <filesystem>
#include <system_error>

#include "platform/sim/can_frame_text.h"
#include "platform/sim/can_network.h"

namespace sim {

namespace {

constexpr uint64_t kTicksPerSecond = 100;
constexpr uint64_t kMicrosecondsPerTick = 10000;

}  // namespace

CanLog::CanLog(std::string network, std::string path, uint64_t rotateBytes)
    : network_(std::move(network)), path_(std::move(path)), rotateBytes_(rotateBytes) {
    Open();
}

CanLog::~CanLog() {
    // Leaves the network before the file closes, so no further frame reaches Write.
    if (Network() != nullptr) {
        Network()->Detach(this);
    }
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void CanLog::Open() {
    if (path_.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    file_ = std::fopen(path_.c_str(), "a");
    if (file_ != nullptr) {
        size_ = uint64_t(std::ftell(file_));
    }
}

std::string CanLog::Line(uint64_t tick, const CanFrame& frame) const {
    char stamp[48];
    // At 100 ticks a second each tick is 10000 microseconds: epoch 1000 and tick 250 give
    // "(1002.500000) ".
    std::snprintf(stamp, sizeof stamp, "(%" PRId64 ".%06" PRIu64 ") ",
                  epoch_ + int64_t(tick / kTicksPerSecond),
                  (tick % kTicksPerSecond) * kMicrosecondsPerTick);
    return stamp + network_ + " " + FormatCanFrameText(frame) + "\n";
}

void CanLog::Write(const CanFrame& frame) {
    ++logged_;
    if (file_ == nullptr) {
        return;
    }
    const std::string line = Line(now_, frame);
    if (std::fwrite(line.data(), 1, line.size(), file_) == line.size()) {
        size_ += line.size();
        dirty_ = true;
    }
    // Rotation renames the file to PATH.1, ignoring failures, and Open starts PATH again,
    // resetting size_ from the new stream.
    if (size_ >= rotateBytes_) {
        std::fclose(file_);
        file_ = nullptr;
        std::error_code ignored;
        std::filesystem::rename(path_, path_ + ".1", ignored);
        dirty_ = false;
        Open();
    }
}

bool CanLog::Receive(const CanFrame& frame) {
    Write(frame);
    return false;  // a listener: it never acknowledges
}

void CanLog::Sent(const CanFrame& frame, bool) {
    Write(frame);
}

void CanLog::Tick(uint64_t now) {
    // Frames of the last tick went out before this one's: flush them now.
    if (dirty_ && file_ != nullptr) {
        std::fflush(file_);
        dirty_ = false;
    }
    // This is set after the flush, so frames delivered in this tick, after every node's Tick, are
    // stamped with it.
    now_ = now;
}

}  // namespace sim
