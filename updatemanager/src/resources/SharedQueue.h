#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace Corvane::UpdateManager {

// A blocking first-in first-out queue for any number of producers and consumers. One
// mutex guards the elements and is held only for the operation itself (WaitAndPop
// releases it while it waits). Neither copyable nor movable.
template <typename T>
class SharedQueue
{
public:
    SharedQueue() = default;
    SharedQueue(SharedQueue const&) = delete;
    SharedQueue& operator=(SharedQueue const&) = delete;

    // Appends `value` and wakes one waiting consumer.
    void Push(T value)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQueue.push_back(std::move(value));
        mCondition.notify_one();
    }

    // Blocks until an element is there, then moves the oldest into `out` and removes it.
    void WaitAndPop(T& out)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait(lock, [this] { return !mQueue.empty(); });
        std::swap(out, mQueue.front());
        mQueue.pop_front();
    }

    // Never blocks.
    bool Empty() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mQueue.empty();
    }

    // Removes the oldest element, if any, without returning it. Never blocks.
    void Pop()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mQueue.empty()) {
            mQueue.pop_front();
        }
    }

private:
    std::deque<T> mQueue;
    mutable std::mutex mMutex;
    std::condition_variable mCondition;
};

} // namespace Corvane::UpdateManager
