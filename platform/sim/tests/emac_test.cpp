// The MAC's queue in front of its receive ring asks the link partner to pause once it holds
// kPauseAt frames and to go on once the ring has taken it down to kResumeAt; frames offered
// during the pause still wait, and only beyond kMaxInbox are they dropped.

#include "platform/sim/emac.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace emac_test {
namespace {

class EmacQueue : public ::testing::Test {
protected:
    void SetUp() override {
        // The pump runs when the test says so, as the board's thread would run it later.
        emac_.SetSchedule([this](std::function<void()> fn) { pumps_.push_back(std::move(fn)); });
        emac_.SetPause([this](bool paused) { pauses_.push_back(paused); });
    }
    void Offer(size_t frames) {
        for (size_t i = 0; i < frames; ++i) {
            emac_.Offer(frame_.data(), frame_.size());
        }
    }
    // Runs the scheduled pumps; the receiver is off, so each takes the whole queue.
    void RunPumps() {
        std::vector<std::function<void()>> due;
        due.swap(pumps_);
        for (auto& fn : due) {
            fn();
        }
    }

    sim::Emac emac_{nullptr};
    std::vector<uint8_t> frame_ = std::vector<uint8_t>(60, 0xFF);
    std::vector<std::function<void()>> pumps_;
    std::vector<bool> pauses_;
};

TEST_F(EmacQueue, ABacklogPausesThePartnerUntilTheRingHasTakenIt) {
    Offer(sim::Emac::kPauseAt - 1);
    EXPECT_TRUE(pauses_.empty());
    Offer(1);
    EXPECT_EQ(pauses_, std::vector<bool>{true});
    Offer(100);  // already under way: they wait, no second pause
    EXPECT_EQ(pauses_, std::vector<bool>{true});
    EXPECT_EQ(emac_.GetCounters().inboxDropped, 0u);
    RunPumps();
    EXPECT_EQ(pauses_, (std::vector<bool>{true, false}));
    EXPECT_EQ(emac_.GetCounters().rxDisabled, sim::Emac::kPauseAt + 100);
    Offer(sim::Emac::kPauseAt);
    EXPECT_EQ(pauses_, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(emac_.GetCounters().pauses, 2u);
}

TEST_F(EmacQueue, OnlyFramesBeyondTheBoundAreDropped) {
    Offer(sim::Emac::kMaxInbox + 5);
    EXPECT_EQ(emac_.GetCounters().inboxDropped, 5u);
    RunPumps();
    EXPECT_EQ(emac_.GetCounters().rxDisabled, sim::Emac::kMaxInbox);
    EXPECT_EQ(pauses_, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace emac_test
