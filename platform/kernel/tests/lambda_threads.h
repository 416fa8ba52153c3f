#pragma once
// Firmware threads made from lambdas, for tests of other libraries that run a few tasks on a
// stepped kernel. The threads' control blocks live here: end the kernel before this goes.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "platform/kernel/tx_api.h"

class LambdaThreads {
public:
    // Creates and starts a thread running body (from start-up or from another thread).
    TX_THREAD* Spawn(const char* name, UINT priority, std::function<void()> body) {
        tasks_.push_back(std::make_unique<Task>());
        Task* task = tasks_.back().get();
        task->body = std::move(body);
        const UINT status = tx_thread_create(
            &task->thread, const_cast<CHAR*>(name), &Entry, reinterpret_cast<ULONG_PTR>(task),
            task->stack, sizeof task->stack, priority, priority, TX_NO_TIME_SLICE, TX_AUTO_START);
        EXPECT_EQ(status, TX_SUCCESS) << name;
        return &task->thread;
    }
    void Clear() { tasks_.clear(); }

private:
    struct Task {
        TX_THREAD thread{};
        std::function<void()> body;
        alignas(16) unsigned char stack[8192];
    };
    static void Entry(ULONG_PTR input) { reinterpret_cast<Task*>(input)->body(); }

    std::deque<std::unique_ptr<Task>> tasks_;
};
