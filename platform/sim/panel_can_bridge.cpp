/*
 * Joins the panel model's CAN port to the panel network: frames from the model are converted and
 * queued under a mutex, then transmitted on the next tick, while frames from the network go
 * straight to the model.
 */
#include "platform/sim/panel_can_bridge.h"

#include <algorithm>
#include <vector>

namespace sim {

PanelCanBridge::PanelCanBridge(PanelModel& model) : model_(model) {
    model_.AttachCanPort(this);
}

PanelCanBridge::~PanelCanBridge() {
    model_.AttachCanPort(nullptr);
}

void PanelCanBridge::Deliver(const PanelCanFrame& frame) {
    CanFrame out;
    out.id = frame.id;
    out.extended = frame.extended;
    out.remote = frame.remote;
    // The length is capped at 8; a full queue drops and counts the frame without asking for ticks.
    out.dlc = std::min<uint8_t>(frame.length, 8);
    std::copy_n(frame.data, out.dlc, out.data);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queued_.size() >= kMaxQueued) {
            ++dropped_;
            return;
        }
        queued_.push_back(out);
    }
    AskForTicks();
}

bool PanelCanBridge::WantsTicks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !queued_.empty();
}

bool PanelCanBridge::Receive(const CanFrame& frame) {
    PanelCanFrame in;
    in.id = frame.id;
    in.extended = frame.extended;
    in.remote = frame.remote;
    in.length = frame.Length();
    std::copy_n(frame.data, in.length, in.data);
    model_.OfferCanFrame(in);
    return true;
}

void PanelCanBridge::Tick(uint64_t) {
    std::vector<CanFrame> frames;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copying and clearing under the lock lets Deliver queue again while these frames are
        // transmitted.
        frames.assign(queued_.begin(), queued_.end());
        queued_.clear();
    }
    for (const CanFrame& frame : frames) {
        Transmit(frame);
    }
}

uint64_t PanelCanBridge::Dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

}  // namespace sim
