// The idle input source: on the real-time clock the last thread to block waits on it itself (with
// fibers, the clock's host thread that runs them, until its next deadline), so input that readies
// a thread runs it without a second host thread. The idle chore: host work on the clock's own
// wake-ups.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/kernel/tests/kernel_fixture.h"

namespace idle_wait_test {
namespace {

// A source fed by the test: Wait blocks until an input or an interrupt, and serves an input as
// a helper does.
class FakeSource : public kernel::IdleWait {
public:
    explicit FakeSource(bool refuse = false) : refuse_(refuse) { kernel::SetIdleWait(this); }
    ~FakeSource() override { kernel::SetIdleWait(nullptr); }

    bool Wait(Deadline until) override {
        std::function<void()> input;
        {
            std::unique_lock<std::mutex> lock(m_);
            ++waits_;
            waitedOn_ = std::this_thread::get_id();
            if (refuse_) {
                return false;
            }
            cv_.wait_until(lock, until, [this] { return interrupted_ || !inputs_.empty(); });
            interrupted_ = false;
            if (inputs_.empty()) {
                return true;
            }
            input = std::move(inputs_.front());
            inputs_.pop_front();
        }
        kernel::PostAndServe(std::move(input));
        return true;
    }
    void Interrupt() override {
        std::lock_guard<std::mutex> lock(m_);
        interrupted_ = true;
        ++interrupts_;
        cv_.notify_all();
    }
    void Unattended() override { ++unattended_; }

    void Feed(std::function<void()> input) {
        std::lock_guard<std::mutex> lock(m_);
        inputs_.push_back(std::move(input));
        cv_.notify_all();
    }
    int Waits() {
        std::lock_guard<std::mutex> lock(m_);
        return waits_;
    }
    std::thread::id WaitedOn() {
        std::lock_guard<std::mutex> lock(m_);
        return waitedOn_;
    }
    int Interrupts() {
        std::lock_guard<std::mutex> lock(m_);
        return interrupts_;
    }
    int UnattendedCalls() const { return unattended_; }

private:
    const bool refuse_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> inputs_;
    bool interrupted_ = false;
    int waits_ = 0;
    int interrupts_ = 0;
    std::thread::id waitedOn_;
    std::atomic<int> unattended_{0};
};

kernel::Options RealTime(kernel::ThreadModel threads = kernel::ThreadModel::kHostThreads) {
    kernel::Options options;
    options.clock = kernel::ClockMode::kRealTime;
    options.threads = threads;
    return options;
}

// Each case in both thread models.
class IdleWaitModels : public ::testing::TestWithParam<kernel::ThreadModel> {};
INSTANTIATE_TEST_SUITE_P(Models, IdleWaitModels,
                         ::testing::Values(kernel::ThreadModel::kHostThreads,
                                           kernel::ThreadModel::kFibers),
                         [](const auto& info) {
                             return info.param == kernel::ThreadModel::kFibers ? "Fibers"
                                                                               : "HostThreads";
                         });

// Polls a condition of other host threads, with a generous limit.
bool Eventually(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TX_THREAD g_answerer;
TX_SEMAPHORE g_request;
unsigned char g_stack[1024];
std::atomic<int> g_answered;
std::atomic<bool> g_sameHost;
std::thread::id g_answererHost;

UINT StateOfAnswerer() {
    UINT state = 0;
    tx_thread_info_get(&g_answerer, nullptr, &state, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
    return state;
}

void StartAnswerer(kernel::Kernel& k, TX_THREAD_ENTRY entry) {
    g_answered = 0;
    g_sameHost = true;
    k.Start([entry](void*) {
        tx_semaphore_create(&g_request, "request", 0);
        tx_thread_create(&g_answerer, "answerer", entry, 0, g_stack, sizeof g_stack, 5, 5, 0,
                         TX_AUTO_START);
    });
}

// Requests fed to the source reach the thread blocked for them: it waits on the source on its
// own host thread, the request's handler runs there, and so does the thread afterwards.
TEST_P(IdleWaitModels, InputReachesTheBlockedThreadOnItsOwnHostThread) {
    FakeSource source;
    kernel::Kernel k(RealTime(GetParam()));
    StartAnswerer(k, [](ULONG_PTR) {
        g_answererHost = std::this_thread::get_id();
        for (;;) {
            tx_semaphore_get(&g_request, TX_WAIT_FOREVER);
            g_sameHost = g_sameHost && std::this_thread::get_id() == g_answererHost;
            ++g_answered;
        }
    });
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(Eventually([&] { return source.Waits() >= i; }));
        std::atomic<bool> handledOnAnswerer{false};
        source.Feed([&] {
            handledOnAnswerer = std::this_thread::get_id() == g_answererHost &&
                                kernel::CurrentContext() == kernel::Context::kIsr;
            tx_semaphore_put(&g_request);
        });
        ASSERT_TRUE(Eventually([&] { return g_answered == i; }));
        EXPECT_TRUE(handledOnAnswerer) << "request " << i;
    }
    EXPECT_EQ(source.WaitedOn(), g_answererHost);
    EXPECT_TRUE(g_sameHost);
    EXPECT_EQ(source.Interrupts(), 0);
}

// A thread waiting on the source that something else readies (its time-out, from the clock's
// thread) is called back from the source and runs.
TEST(IdleWait, WaiterReadiedElsewhereIsCalledBack) {
    FakeSource source;
    kernel::Kernel k(RealTime());
    StopGuard guard(k, std::chrono::seconds(10));
    StartAnswerer(k, [](ULONG_PTR) {
        if (tx_semaphore_get(&g_request, 2) == TX_NO_INSTANCE) {
            ++g_answered;
        }
        kernel::Kernel::Current()->Stop();
    });
    k.WaitForStop();
    EXPECT_FALSE(guard.Finish()) << "the waiter never came back from the source";
    EXPECT_EQ(g_answered, 1);
    EXPECT_GE(source.Interrupts(), 1);
}

// While the thread that waited runs on, nobody waits on the source: after a while its kernel
// calls hand the source back to the source's own helper.
TEST_P(IdleWaitModels, SourceHandedBackWhileTheWaiterRunsOn) {
    FakeSource source;
    static FakeSource* s_source;
    s_source = &source;
    kernel::Kernel k(RealTime(GetParam()));
    StartAnswerer(k, [](ULONG_PTR) {
        tx_semaphore_get(&g_request, TX_WAIT_FOREVER);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (s_source->UnattendedCalls() == 0 && std::chrono::steady_clock::now() < limit) {
            tx_time_get();
        }
        ++g_answered;
        tx_semaphore_get(&g_request, TX_WAIT_FOREVER);
    });
    ASSERT_TRUE(Eventually([&] { return source.Waits() >= 1; }));
    source.Feed([] { tx_semaphore_put(&g_request); });
    ASSERT_TRUE(Eventually([&] { return g_answered == 1; }));
    EXPECT_EQ(source.UnattendedCalls(), 1);
    // Blocked again, the thread takes the source over once more.
    EXPECT_TRUE(Eventually([&] { return source.Waits() >= 2; }));
}

// Ending a thread, or the whole kernel, while it waits on the source calls it back.
TEST_P(IdleWaitModels, EndingAWaiterCallsItBack) {
    for (bool terminate : {true, false}) {
        SCOPED_TRACE(terminate ? "terminated" : "kernel ended");
        FakeSource source;
        {
            kernel::Kernel k(RealTime(GetParam()));
            StartAnswerer(k, [](ULONG_PTR) { tx_semaphore_get(&g_request, TX_WAIT_FOREVER); });
            ASSERT_TRUE(Eventually([&] { return source.Waits() >= 1; }));
            if (terminate) {
                std::thread helper([] { EXPECT_EQ(tx_thread_terminate(&g_answerer), TX_SUCCESS); });
                helper.join();
                EXPECT_EQ(StateOfAnswerer(), UINT(TX_TERMINATED));
            }
        }
        EXPECT_GE(source.Interrupts(), 1);
    }
}

// A source that cannot be waited on is handed to its own helper, and the thread is left to the
// ordinary wake-up from a helper.
TEST_P(IdleWaitModels, RefusingSourceLeavesTheHelperPath) {
    FakeSource source(/*refuse=*/true);
    kernel::Kernel k(RealTime(GetParam()));
    StartAnswerer(k, [](ULONG_PTR) {
        tx_semaphore_get(&g_request, TX_WAIT_FOREVER);
        ++g_answered;
    });
    ASSERT_TRUE(
        Eventually([&] { return source.Waits() >= 1 && StateOfAnswerer() == TX_SEMAPHORE_SUSP; }));
    EXPECT_TRUE(Eventually([&] { return source.UnattendedCalls() >= 1; }))
        << "nobody would poll the source";
    std::thread helper([] { kernel::PostAndServe([] { tx_semaphore_put(&g_request); }); });
    helper.join();
    EXPECT_TRUE(Eventually([&] { return g_answered == 1; }));
}

// A kernel call from a helper thread (here a semaphore put) that readies a thread while the
// source is waited on ends that wait, and the thread runs.
TEST_P(IdleWaitModels, AHelpersCallEndsTheWait) {
    FakeSource source;
    kernel::Kernel k(RealTime(GetParam()));
    StartAnswerer(k, [](ULONG_PTR) {
        for (;;) {
            tx_semaphore_get(&g_request, TX_WAIT_FOREVER);
            ++g_answered;
        }
    });
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(Eventually([&] { return source.Waits() >= i; }));
        std::thread helper([] { EXPECT_EQ(tx_semaphore_put(&g_request), TX_SUCCESS); });
        helper.join();
        ASSERT_TRUE(Eventually([&] { return g_answered == i; })) << "call " << i;
    }
    EXPECT_GE(source.Interrupts(), 3);
}

std::atomic<ULONG> g_woke[5];

// With fibers the idle clock waits on the source only until its next deadline: a sleeping thread
// wakes on its tick though no input comes, and nothing had to interrupt the wait. (A sleep whose
// tick has passed by the time the clock is idle, on a host that took the thread away that long,
// is served without a wait: the waits are counted from one up. This thread's calls from outside
// keep the clock from taking the source for a quiet one.)
TEST(IdleWait, FibersWaitOnTheSourceUntilTheNextDeadline) {
    FakeSource source;
    kernel::Kernel k(RealTime(kernel::ThreadModel::kFibers));
    StartAnswerer(k, [](ULONG_PTR) {
        for (auto& woke : g_woke) {
            const ULONG asleep = tx_time_get();
            tx_thread_sleep(3);
            woke = tx_time_get() - asleep;
        }
        ++g_answered;
    });
    ASSERT_TRUE(Eventually([&] {
        tx_time_get();
        return g_answered == 1;
    }));
    for (const auto& woke : g_woke) {
        EXPECT_EQ(woke.load(), 3u);
    }
    EXPECT_GE(source.Waits(), 1);
    EXPECT_EQ(source.Interrupts(), 0);
}

// After a second without input the idle clock sleeps instead of waiting on the source, which goes
// to its helper; a call from outside (input) makes the clock wait on the source again.
TEST(IdleWait, FibersLeaveAQuietSourceToItsHelper) {
    FakeSource source;
    kernel::Kernel k(RealTime(kernel::ThreadModel::kFibers));
    StartAnswerer(k, [](ULONG_PTR) {
        for (;;) {
            tx_semaphore_get(&g_request, TX_WAIT_FOREVER);
            ++g_answered;
        }
    });
    ASSERT_TRUE(Eventually([&] { return source.Waits() >= 1; }));
    ASSERT_TRUE(Eventually([&] { return source.UnattendedCalls() >= 1; }));
    const int waits = source.Waits();
    std::thread helper([] { EXPECT_EQ(tx_semaphore_put(&g_request), TX_SUCCESS); });
    helper.join();
    ASSERT_TRUE(Eventually([&] { return g_answered == 1; }));
    EXPECT_TRUE(Eventually([&] { return source.Waits() > waits; }));
}

// The idle chore runs on the clock's host thread outside the kernel: its kernel calls are a
// helper's, served at once. With no deadline of the kernel's to wake for, the clock still wakes
// for the chore when it asks to run again, and for a chore set while it sleeps: here one that
// replaces a first chore that asked never to run again, so the clock sleeps with no deadline at
// all when it is set.
std::atomic<int> g_chores;
std::atomic<bool> g_choreOutside;
std::atomic<int> g_firstChores;

std::chrono::steady_clock::time_point CountingChore() {
    ++g_chores;
    g_choreOutside = g_choreOutside && kernel::CurrentContext() == kernel::Context::kOutside;
    EXPECT_EQ(tx_semaphore_put(&g_request), TX_SUCCESS);
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
}

std::chrono::steady_clock::time_point FirstChore() {
    ++g_firstChores;
    return std::chrono::steady_clock::time_point::max();
}

TEST_P(IdleWaitModels, TheIdleChoreRunsOutsideTheKernelAndWakesTheClock) {
    g_chores = 0;
    g_firstChores = 0;
    g_choreOutside = true;
    struct Unset {
        ~Unset() { kernel::SetIdleChore(nullptr); }
    } unset;
    kernel::SetIdleChore(&FirstChore);
    kernel::Kernel k(RealTime(GetParam()));
    StartAnswerer(k, [](ULONG_PTR) {
        for (;;) {
            tx_semaphore_get(&g_request, TX_WAIT_FOREVER);  // no deadline in the kernel
            ++g_answered;
        }
    });
    ASSERT_TRUE(
        Eventually([&] { return g_firstChores == 1 && StateOfAnswerer() == TX_SEMAPHORE_SUSP; }));
    kernel::SetIdleChore(&CountingChore);
    ASSERT_TRUE(Eventually([&] { return g_answered >= 5; })) << "the clock slept on";
    kernel::SetIdleChore(nullptr);
    EXPECT_EQ(g_firstChores.load(), 1);
    EXPECT_GE(g_chores.load(), 5);
    EXPECT_TRUE(g_choreOutside);
}

}  // namespace
}  // namespace idle_wait_test
