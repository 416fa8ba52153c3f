// The interrupt controller's output to the processor: the assert hook runs when the masked
// status becomes non-zero, not again while it stays up; the handler's acknowledgements lower it.
#include "platform/sim/uic.h"

#include <gtest/gtest.h>

namespace uic_test {
namespace {

constexpr uint32_t kUart = 0x80000000;
constexpr uint32_t kTimer = 0x00000010;

class UicTest : public ::testing::Test {
protected:
    UicTest() {
        uic_.SetAssertHook([this] { ++raised_; });
        uic_.DcrWrite(sim::Uic::kEnable, kUart | kTimer);
    }
    void Acknowledge(uint32_t mask) { uic_.DcrWrite(sim::Uic::kStatus, mask); }

    sim::Uic uic_;
    int raised_ = 0;
};

TEST_F(UicTest, TheHookRunsWhenTheOutputRises) {
    uic_.SetLevel(kUart, true);
    EXPECT_EQ(raised_, 1);
    // While the output is up, what else asserts is found by the handler reading the status.
    uic_.SetLevel(kUart, false);
    uic_.SetLevel(kUart, true);
    uic_.Pulse(kTimer);
    EXPECT_EQ(raised_, 1);
    EXPECT_EQ(uic_.MaskedStatus(), kUart | kTimer);
    // The handler acknowledges the pulse and the dropped level: the output falls.
    Acknowledge(kTimer);
    EXPECT_EQ(uic_.MaskedStatus(), kUart) << "a level still asserted stays in the status";
    uic_.SetLevel(kUart, false);
    Acknowledge(kUart);
    EXPECT_EQ(uic_.MaskedStatus(), 0u);
    uic_.Pulse(kTimer);
    EXPECT_EQ(raised_, 2) << "a source asserting after the output fell raises it again";
}

TEST_F(UicTest, MaskedSourcesDoNotRaiseTheOutputUntilEnabled) {
    uic_.DcrWrite(sim::Uic::kEnable, kTimer);
    uic_.SetLevel(kUart, true);
    EXPECT_EQ(raised_, 0);
    uic_.DcrWrite(sim::Uic::kEnable, kUart | kTimer);
    EXPECT_EQ(raised_, 1) << "enabling an asserted source raises the output";
}

TEST_F(UicTest, ANewHookIsCalledAtTheNextChangeWithTheStatusStillSet) {
    uic_.SetLevel(kUart, true);
    EXPECT_EQ(raised_, 1);
    // A new boot's processor: the source stays asserted from the last one.
    int newRaised = 0;
    uic_.SetAssertHook([&] { ++newRaised; });
    uic_.Pulse(kTimer);
    EXPECT_EQ(newRaised, 1);
    EXPECT_EQ(raised_, 1);
    uic_.SetAssertHook(nullptr);
}

}  // namespace
}  // namespace uic_test
