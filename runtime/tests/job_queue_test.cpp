// The job queue runs its jobs in order and stops.
#include "runtime/job_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/tests/kernel_fixture.h"

namespace job_queue_test {
namespace {

// Checks the job queue across its life. Queue refuses null, a job already queued and a stopped
// queue, and Start succeeds once. Jobs queued during boot run in order once threads run. A job
// queued later from a task runs before that task goes on, and Stop leaves state 0. RecordingJob
// appends its tag to a shared log when run.
class RecordingJob : public job {
public:
    RecordingJob(std::vector<int>* log, int tag) : log_(log), tag_(tag) {}
    void run() override { log_->push_back(tag_); }

private:
    std::vector<int>* log_;
    int tag_;
};

class JobQueueTest : public testing_support::KernelTest {};

TEST_F(JobQueueTest, RunsQueuedJobsInOrderAndStops) {
    job_queue queue;
    EXPECT_FALSE(queue.Queue(nullptr));
    std::vector<int> log;
    RecordingJob a(&log, 1), b(&log, 2);
    bool started = false, again = true;
    Boot([&](uint8_t*) {
        started = queue.Start();
        again = queue.Start();
        // Queued before any thread runs: both wait for the queue thread.
        EXPECT_TRUE(queue.Queue(&a));
        EXPECT_TRUE(queue.Queue(&b));
        EXPECT_FALSE(queue.Queue(&a)) << "already queued";
        EXPECT_TRUE(log.empty());
    });
    EXPECT_TRUE(started);
    EXPECT_FALSE(again) << "started once";
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    // queued drops back to 0 once the job has run, which lets the job be queued again below.
    EXPECT_EQ(a.queued, 0);
    InThread([&] {
        EXPECT_TRUE(queue.Queue(&a));
        EXPECT_EQ(log.size(), 3u) << "the queue thread outranks every task";
    });
    InThread([&] { EXPECT_TRUE(queue.Stop()); });
    EXPECT_EQ(queue.State(), 0);
    EXPECT_FALSE(queue.Queue(&b));
    Shutdown();
}

}  // namespace
}  // namespace job_queue_test
