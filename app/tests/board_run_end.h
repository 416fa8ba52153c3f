#pragma once
// Ends a test's in-process board run when the test leaves its scope, also after a failed
// assertion: the board is told to stop and its host thread joined, so the failure is reported
// instead of the program ending on a thread still joinable.

#include <atomic>
#include <functional>
#include <thread>

namespace app_test {

class BoardRunEnd {
public:
    // wake: called after the stop is set, for a board waiting on the test's own signal.
    BoardRunEnd(std::atomic<bool>& stop, std::thread& runner, std::function<void()> wake = {})
        : stop_(stop), runner_(runner), wake_(std::move(wake)) {}
    ~BoardRunEnd() {
        if (!runner_.joinable()) {
            return;
        }
        stop_.store(true);
        if (wake_) {
            wake_();
        }
        runner_.join();
    }
    BoardRunEnd(const BoardRunEnd&) = delete;
    BoardRunEnd& operator=(const BoardRunEnd&) = delete;

private:
    std::atomic<bool>& stop_;
    std::thread& runner_;
    std::function<void()> wake_;
};

}  // namespace app_test
