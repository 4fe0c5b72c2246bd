/*
 * Tests SharedQueue's blocking and non-blocking pops, and ActiveDownloader's worker thread. Jobs
 * given to Send must run one at a time, in send order, all on one thread that is not the sender's.
 * Destroying the object must first run every job already queued, then log the thread's end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Active.h"
#include "LogCapture.h"
#include "SharedQueue.h"

using namespace Corvane::UpdateManager;
using Corvane::Testing::LogCapture;

TEST(SharedQueue, WaitAndPopBlocksUntilAPush)
{
    SharedQueue<int> queue;
    std::promise<int> popped;
    std::thread consumer([&] {
        int value = 0;
        queue.WaitAndPop(value);
        popped.set_value(value);
    });
    auto result = popped.get_future();
    // After 100 ms the consumer must still be blocked on the empty queue.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "popped from nothing";
    queue.Push(42);
    EXPECT_EQ(result.get(), 42);
    consumer.join();

    // Pop on an empty queue must neither block nor throw.
    queue.Pop(); // on an empty queue: nothing happens
    EXPECT_TRUE(queue.Empty());
    queue.Push(1);
    queue.Push(2);
    EXPECT_FALSE(queue.Empty());
    queue.Pop();
    int value = 0;
    queue.WaitAndPop(value);
    EXPECT_EQ(value, 2) << "Pop removes the oldest";
    EXPECT_TRUE(queue.Empty());
}

TEST(ActiveDownloader, RunsJobsInOrderOnItsOwnThreadOneAtATime)
{
    auto active = ActiveDownloader::createActive("Corvane");
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::promise<void> finished;
    for (int i = 1; i <= 3; ++i) {
        active->Send([&, i] {
            // running counts jobs inside their bodies, so any value above 1 means two jobs
            // overlapped.
            if (++running > 1) {
                overlapped = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            }
            --running;
            if (i == 3) {
                // Only the last job fulfils the promise, and since the jobs run in order, waiting
                // on it covers all three.
                finished.set_value();
            }
        });
    }
    // Waiting here keeps the vectors alive until every job has written to them.
    finished.get_future().wait();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(overlapped);
    for (auto const& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front());
    }
}

TEST(ActiveDownloader, DestructionRunsQueuedJobsFirstThenEndsTheThread)
{
    LogCapture log;
    std::atomic<int> ran{0};
    {
        auto active = ActiveDownloader::createActive("Corvane");
        for (int i = 0; i < 2; ++i) {
            active->Send([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ++ran;
            });
        }
    }
    EXPECT_EQ(ran.load(), 2) << "both jobs sent before destruction ran to their end";
    std::vector<std::string> lifecycle;
    for (auto const& record : log.Records()) {
        // rfind from position 0 matches only messages that start with "ActiveDownloader".
        if (record.message.rfind("ActiveDownloader", 0) == 0) {
            lifecycle.push_back(record.message);
        }
    }
    // The two lines are matched exactly, spacing included, and no other line may start with that
    // prefix.
    EXPECT_EQ(lifecycle, (std::vector<std::string>{"ActiveDownloader Start Thread Corvane",
                                                   "ActiveDownloader Exit ThreadCorvane"}));
}
