/*
 * Checks that CLogBuffers and the CLog engine deliver whole lines, in each thread's order, in four
 * cases: several threads logging at once, the buffer wrapping, a slot overflowing, and more
 * threads than slots. Each test captures standard output around a scope whose end destroys the
 * buffers or the engine, then parses the captured text with ExpectEveryThreadInOrder. Line builds
 * padded records. Gate holds threads back so they log together, or, in the last test, keeps them
 * alive until all have written.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "CLog.h"
#include "CLogBuffers.h"
#include "StdoutCapture.h"
#include "TempDir.h"

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// Lets `count` threads pass only together.
class Gate
{
public:
    // mCount is the number of arrivals still awaited.
    explicit Gate(int count) : mCount(count) {}
    void ArriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // The last arrival wakes everyone. The predicate protects against spurious wakeups, and
        // since it passes for any count at or below zero, later arrivals pass at once.
        if (--mCount == 0) {
            mOpen.notify_all();
        }
        mOpen.wait(lock, [this] { return mCount <= 0; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mOpen;
    int mCount;
};

// Checks that the lines "<thread> <n> <padding>" of every thread arrive whole, each
// thread's from 0 to count - 1 in order, and nothing else but engine messages.
void ExpectEveryThreadInOrder(std::string const& text, int threads, int count)
{
    // An optional engine prefix ending in "| " followed by the record; group 1 is the thread
    // number and group 2 the line number.
    std::regex const record(R"((?:\[LOG\].*\| )?T(\d+) L(\d+) x*)");
    std::map<int, int> next;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, record)) {
            // A line that is not a record is allowed only if it starts with "LOG " or "#", is
            // empty, or is the too-many-threads warning.
            EXPECT_TRUE(line.rfind("LOG ", 0) == 0 || line.rfind("#", 0) == 0 || line.empty()
                        || line.rfind("WARNING : TOO MANY THREADS", 0) == 0)
                << "a broken or foreign line: '" << line << "'";
            continue;
        }
        int const thread = std::stoi(match[1]);
        EXPECT_EQ(std::stoi(match[2]), next[thread]) << "thread " << thread << " out of order";
        next[thread] = std::stoi(match[2]) + 1;
    }
    // Every thread must have logged at least one record; otherwise the start of the text is
    // printed for diagnosis.
    ASSERT_EQ(static_cast<int>(next.size()), threads) << text.substr(0, 2000);
    for (auto const& [thread, count_] : next) {
        // After the loop, next holds one past each thread's last number, which must equal count.
        EXPECT_EQ(count_, count) << "thread " << thread;
    }
}

std::string Line(int thread, int number, std::size_t length = 0)
{
    std::string line = "T" + std::to_string(thread) + " L" + std::to_string(number) + " ";
    // Pads with 'x' so the whole line, newline included, is length bytes. For example, Line(0, 5,
    // 150) gives "T0 L5 " (6 bytes), 143 x's and "\n". With the default length of 0 no padding is
    // added.
    if (line.size() + 1 < length) {
        line.append(length - line.size() - 1, 'x');
    }
    return line + "\n";
}

} // namespace

TEST(CLogBuffers, RecordsOfSeveralThreadsArriveWholeAndInOrder)
{
    TempDir dir;
    auto const conf = dir.Write("log.conf", "timing notice\n");
    constexpr int kThreads = 8;
    constexpr int kLines = 100; // about 8000 bytes a thread: below one slot between drains
    StdoutCapture capture;
    {
        CLog engine(conf.string());
        Gate start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // engine and start are captured by reference, and t by value because the loop variable
            // keeps changing.
            threads.emplace_back([&, t] {
                start.ArriveAndWait();
                for (int n = 0; n < kLines; ++n) {
                    engine.buildLog("timing", kLogNotice, "T", t, " L", n, " ");
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    std::string const text = capture.Text();
    // At this load, neither an overrun nor slot exhaustion may occur.
    EXPECT_EQ(text.find("Writing too fast"), std::string::npos);
    EXPECT_EQ(text.find("TOO MANY THREADS"), std::string::npos);
    ExpectEveryThreadInOrder(text, kThreads, kLines);
}

TEST(CLogBuffers, RingWrapsAroundWithoutLosingBytes)
{
    StdoutCapture capture;
    {
        CLogBuffers buffers;
        int number = 0;
        // Three rounds of 9000 bytes: the second and third wrap past the region's end.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 60; ++i, ++number) {
                std::string const line = Line(0, number, 150);
                buffers.WriteDataInBuffer(line.data(), static_cast<int>(line.size()));
            }
            buffers.StopWorkingThread(); // drains everything before it returns
        }
    }
    EXPECT_EQ(capture.Text().find("Writing too fast"), std::string::npos);
    // Numbers continue across rounds, so 180 records in order show that no byte was lost at a
    // wrap.
    ExpectEveryThreadInOrder(capture.Text(), 1, 180);
}

TEST(CLogBuffers, LineThatDoesNotFitIsPrintedDirectlyAndUnreadLinesStay)
{
    StdoutCapture capture;
    {
        CLogBuffers buffers;
        // 60 lines of 1000 bytes as fast as possible: the writer drains every 200 ms, so
        // the slot fills up; lines that do not fit are printed directly, none is lost.
        for (int n = 0; n < 60; ++n) {
            std::string const line = Line(0, n, 1000);
            buffers.WriteDataInBuffer(line.data(), static_cast<int>(line.size()));
        }
    }
    std::string const text = capture.Text();
    // When the overrun message is missing, find returns npos, which converts to a negative int and
    // fails the check.
    EXPECT_GE(static_cast<int>(text.find(" [WRITE] Writing too fast, no time to read ! Msg: T0 L")), 0) << "overrun";
    for (int n = 0; n < 60; ++n) {
        std::string const line = Line(0, n, 1000);
        // Only presence is checked, not order, since a directly printed line can appear before
        // buffered ones.
        EXPECT_NE(text.find(line), std::string::npos) << "line " << n << " lost or garbled";
    }
}

TEST(CLogBuffers, TwentyFirstThreadPrintsDirectlyAfterAWarning)
{
    // One thread more than there are slots, so exactly one thread finds none.
    constexpr int kThreads = CLogBuffers::kSlotCount + 1;
    StdoutCapture capture;
    {
        CLogBuffers buffers;
        Gate written(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::string const line = Line(t, 0);
                buffers.WriteDataInBuffer(line.data(), static_cast<int>(line.size()));
                // Nobody ends before all have written: a thread id could be reused.
                written.ArriveAndWait();
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    std::string const text = capture.Text();
    std::string const warning = "WARNING : TOO MANY THREADS ARE WORKING TOGETHER- LOG CAN BE CORRUPTED.";
    auto const first = text.find(warning);
    EXPECT_NE(first, std::string::npos) << text;
    // A second search, starting just past the first hit, must find nothing.
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << "exactly one thread finds no slot";
    // The line of the thread without a slot must still arrive whole, so every thread, that one
    // included, has its single record.
    ExpectEveryThreadInOrder(text, kThreads, 1);
}
