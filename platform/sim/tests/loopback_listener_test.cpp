// A listener whose port another program holds: it says why once, tries again only every 2 s,
// and takes the port at the first try after it is free, saying so.
#include "platform/sim/loopback_listener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/tests/loopback_socket.h"

namespace loopback_listener_test {
namespace {

using sim::LoopbackListener;
using std::chrono::milliseconds;

bool Connects(uint16_t port) {
    const int fd = testing_support::ConnectLoopback(port);
    if (fd >= 0) {
        ::close(fd);
    }
    return fd >= 0;
}

TEST(LoopbackListener, AHeldPortIsTriedEveryTwoSecondsAndTakenOnceFree) {
    // Another program's listener on the port.
    auto held = std::make_unique<LoopbackListener>("other", 0, 1, nullptr);
    std::string ignored;
    ASSERT_TRUE(held->Listen(&ignored));
    const uint16_t port = held->Port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> lines;
    LoopbackListener listener("UART 0", port, 1,
                              [&lines](const std::string& line) { lines.push_back(line); });
    const auto start = LoopbackListener::Clock::now();

    std::string refusal;
    EXPECT_FALSE(listener.Listen(&refusal, start));
    EXPECT_EQ(refusal, "UART 0: cannot listen on " + address +
                           ": Address already in use (tried again every 2 s)");
    EXPECT_EQ(listener.Fd(), -1);
    EXPECT_EQ(listener.Port(), port);
    EXPECT_EQ(listener.NextTryMs(start), 2000);
    EXPECT_EQ(listener.NextTryMs(start + milliseconds(1500)), 500);

    // Due, but still held: no line, the next try two seconds on.
    EXPECT_FALSE(listener.RetryIfDue(start + milliseconds(2000)));
    EXPECT_EQ(listener.NextTryMs(start + milliseconds(2000)), 2000);

    // Free now, but not tried before the next try is due.
    held.reset();
    EXPECT_FALSE(listener.RetryIfDue(start + milliseconds(3999)));
    EXPECT_FALSE(listener.Listening());
    EXPECT_TRUE(lines.empty());

    EXPECT_TRUE(listener.RetryIfDue(start + milliseconds(4000)));
    ASSERT_TRUE(listener.Listening());
    EXPECT_EQ(lines, std::vector<std::string>{"UART 0: listening on " + address + " now"});
    EXPECT_EQ(listener.NextTryMs(start + milliseconds(4000)), -1);
    EXPECT_FALSE(listener.RetryIfDue(start + milliseconds(8000))) << "taken once";
    EXPECT_TRUE(Connects(port));
}

TEST(LoopbackListener, AFreePortIsTakenAtTheFirstTryWithoutALine) {
    std::vector<std::string> lines;
    LoopbackListener listener("socketcand", 0, 8,
                              [&lines](const std::string& line) { lines.push_back(line); });
    std::string refusal;
    ASSERT_TRUE(listener.Listen(&refusal));
    EXPECT_TRUE(refusal.empty());
    EXPECT_NE(listener.Port(), 0) << "the port the system chose";
    EXPECT_EQ(listener.NextTryMs(), -1);
    EXPECT_TRUE(Connects(listener.Port()));
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace loopback_listener_test
