#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace Corvane {

// Per-thread ring buffers for log lines and the writer thread that empties them onto
// standard output. Each recording thread claims one of 20 slots on its first line and
// keeps it for the life of the object; it then copies its lines into its own 10000-byte
// region without taking a lock. The writer thread drains every slot every 200 ms and
// once more when it is stopped, so the lines of one thread appear whole and in order.
// A line never waits on output. Lines of a 21st thread, and a line that does not fit
// in the unread room of its slot, are printed directly instead, after a warning.
//
// Every console write of the engine (drained lines, its own messages, the switch of
// standard output to a file) goes through Console(), so messages stay whole.
class CLogBuffers
{
public:
    static constexpr int kSlotCount = 20;
    static constexpr std::int64_t kSlotSize = 10000;
    static constexpr std::size_t kBufferSize = kSlotCount * kSlotSize + kSlotSize;

    CLogBuffers();
    // Stops the writer thread after a last drain.
    virtual ~CLogBuffers();

    CLogBuffers(CLogBuffers const&) = delete;
    CLogBuffers& operator=(CLogBuffers const&) = delete;

    // Copies `length` bytes (at most 9999) into the calling thread's slot, starting the
    // writer thread when it is not running. Any thread; not concurrently with the
    // destructor.
    void WriteDataInBuffer(char const* data, int length);

    // Starts the writer thread unless it runs. Any thread.
    void StartWorkingThread();
    // Asks the writer thread to stop and waits until it has drained the slots once more.
    // Does nothing when it does not run. Rethrows an error of the thread. Any thread
    // except the writer thread.
    void StopWorkingThread();

protected:
    // Writes `text` to standard output under the console lock, then a line end and a
    // flush unless told otherwise.
    void Console(std::string const& text, bool endLine = true, bool flush = true);
    // Runs `action` on std::cout under the console lock (flags, redirection).
    template <typename Action>
    void WithConsole(Action&& action)
    {
        std::lock_guard<std::mutex> lock(mConsoleMutex);
        action();
    }

    std::string mExePath;

private:
    struct Slot
    {
        std::atomic<bool> mClaimed{false}; // taken by compare-and-swap: one winner per slot
        pthread_t mOwner{};                // written once by the winner before mUsed
        std::atomic<bool> mUsed{false};    // mOwner is published
        std::atomic<std::int64_t> mReadPos{0};
        std::atomic<std::int64_t> mWritePos{0};
    };

    // The calling thread's slot, claimed if it has none; null when all are taken.
    Slot* FindSlot();
    void WriterLoop();
    void DrainSlots();

    std::mutex mThreadMutex;
    std::atomic<bool> mStop{true};
    std::atomic<bool> mRunning{false}; // mWorker holds a thread; read without mThreadMutex
    std::future<void> mWorker;
    std::unique_ptr<char[]> mBuffer;
    std::array<Slot, kSlotCount> mSlots;
    std::mutex mConsoleMutex;
    std::mutex mWakeMutex; // with mWake: lets a stop request end the writer's wait early
    std::condition_variable mWake;
};

} // namespace Corvane
