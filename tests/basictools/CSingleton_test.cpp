#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "CSingleton.h"

using Corvane::CSingleton;

namespace {

std::atomic<int> sConstructed{0};
std::atomic<int> sDestroyed{0};

class Counted : public CSingleton<Counted>
{
public:
    ~Counted() override { ++sDestroyed; }
    int mValue = 0;

private:
    friend class CSingleton<Counted>;
    Counted()
    {
        // A slow constructor widens the window in which a second creation could slip in.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        mValue = ++sConstructed;
    }
};

} // namespace

TEST(CSingleton, ConcurrentFirstUsesCreateOneInstance)
{
    sConstructed = 0;
    sDestroyed = 0;
    constexpr int kThreads = 8;
    std::atomic<bool> go{false};
    std::vector<Counted*> seen(kThreads);
    std::vector<int> values(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            seen[t] = Counted::getInstance();
            values[t] = seen[t]->mValue; // reads the constructed object: a race shows here
        });
    }
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(sConstructed.load(), 1);
    EXPECT_EQ(std::set<Counted*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(std::set<int>(values.begin(), values.end()), std::set<int>{1});

    // Teardown deletes the instance; the next use creates a fresh one.
    Counted::destroyInstance();
    EXPECT_EQ(sDestroyed.load(), 1);
    Counted::destroyInstance();
    EXPECT_EQ(sDestroyed.load(), 1) << "nothing to end";
    EXPECT_EQ(Counted::getInstance()->mValue, 2);
    Counted::destroyInstance();
    EXPECT_EQ(sDestroyed.load(), 2);
}
