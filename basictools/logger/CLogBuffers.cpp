/*
 * Implements the lock-free per-thread ring buffers and the writer thread behind the log engine. A
 * recording thread finds or claims its slot with FindSlot, copies a line into that slot's region
 * and publishes the new write position. The writer thread runs WriterLoop, which wakes every 200
 * ms or on a stop request. Each pass calls DrainSlots, which copies each slot's unread bytes into
 * a scratch area and prints them. Each slot has one producer (its owner) and one consumer (the
 * writer), so its two positions need only acquire/release atomics, not a lock.
 */
#include "CLogBuffers.h"

#include <chrono>
#include <cstring>
#include <iostream>

#include "sharedobject.h"

namespace Corvane {

namespace {

constexpr auto kDrainPeriod = std::chrono::milliseconds(200);

} // namespace

// One zeroed allocation holds the 20 slot regions plus a slot-sized scratch area at the end, which
// DrainSlots uses.
CLogBuffers::CLogBuffers() : mExePath(GetDyLibFullPath()), mBuffer(new char[kBufferSize]()) {}

CLogBuffers::~CLogBuffers()
{
    try {
        StopWorkingThread();
    } catch (...) {
        // The writer thread's error has nowhere to go from a destructor.
    }
}

void CLogBuffers::Console(std::string const& text, bool endLine, bool flush)
{
    std::lock_guard<std::mutex> lock(mConsoleMutex);
    std::cout << text;
    if (endLine) {
        std::cout << '\n';
    }
    if (flush) {
        std::cout.flush();
    }
}

void CLogBuffers::StartWorkingThread()
{
    // This check takes no lock; the second check under mThreadMutex keeps two callers from both
    // launching a thread.
    if (mRunning.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mThreadMutex);
    if (mWorker.valid()) {
        return;
    }
    Console("LOG - START THREAD " + mExePath);
    // Cleared before launch so the new loop does not see the stop of an earlier run.
    mStop.store(false);
    mWorker = std::async(std::launch::async, [this] { WriterLoop(); });
    mRunning.store(true, std::memory_order_release);
}

void CLogBuffers::StopWorkingThread()
{
    std::lock_guard<std::mutex> lock(mThreadMutex);
    if (!mWorker.valid()) {
        return;
    }
    Console("LOG - STOP THREAD asked " + mExePath);
    {
        // Stored under mWakeMutex so the writer cannot test the predicate, miss the store and then
        // sleep through the notify.
        std::lock_guard<std::mutex> wakeLock(mWakeMutex);
        mStop.store(true);
    }
    mWake.notify_all();
    // mWorker is emptied before waiting, so a second stop finds nothing to do. get() blocks until
    // WriterLoop returns and rethrows its exception.
    std::future<void> worker = std::move(mWorker);
    mRunning.store(false, std::memory_order_release);
    worker.get();
    Console("LOG FLUSH DONE " + mExePath);
}

void CLogBuffers::WriterLoop()
{
    // The flag is read before each drain, so the drain that follows a stop request still runs and
    // is the last one.
    bool stop = mStop.load();
    DrainSlots();
    while (!stop) {
        {
            // A stop request ends the wait early; the last drain below still runs.
            std::unique_lock<std::mutex> wakeLock(mWakeMutex);
            mWake.wait_for(wakeLock, kDrainPeriod, [this] { return mStop.load(); });
        }
        stop = mStop.load();
        DrainSlots();
    }
}

void CLogBuffers::DrainSlots()
{
    char* const scratch = mBuffer.get() + kSlotCount * kSlotSize;
    for (int index = 0; index < kSlotCount; ++index) {
        Slot& slot = mSlots[index];
        if (!slot.mUsed.load(std::memory_order_acquire)) {
            continue;
        }
        std::int64_t const write = slot.mWritePos.load(std::memory_order_acquire);
        std::int64_t const read = slot.mReadPos.load(std::memory_order_relaxed);
        if (write == read) {
            continue;
        }
        char const* const region = mBuffer.get() + index * kSlotSize;
        std::memset(scratch, 0, kSlotSize);
        std::int64_t length = 0;
        // In the unwrapped case, read 100 and write 250 copy 150 bytes. In the wrapped case, read
        // 9900 and write 50 copy the 100-byte tail, then 50 bytes from the start.
        if (write > read) {
            length = write - read;
            std::memcpy(scratch, region + read, length);
        } else {
            std::int64_t const tail = kSlotSize - read;
            std::memcpy(scratch, region + read, tail);
            std::memcpy(scratch + tail, region, write);
            length = tail + write;
        }
        // The bytes are copied out: the owner may reuse them from now on.
        slot.mReadPos.store(write, std::memory_order_release);
        // A slot never holds 10000 unread bytes, so length stays below kSlotSize and the
        // terminator fits in the scratch area.
        scratch[length] = '\0';
        Console(std::string(scratch, length), false, true);
    }
}

CLogBuffers::Slot* CLogBuffers::FindSlot()
{
    pthread_t const self = pthread_self();
    for (Slot& slot : mSlots) {
        if (slot.mUsed.load(std::memory_order_acquire)) {
            if (pthread_equal(slot.mOwner, self)) {
                return &slot;
            }
            continue;
        }
        bool expected = false;
        // A free slot is won by compare-and-swap on mClaimed. mOwner is written before mUsed is
        // released, so a thread that sees mUsed set also sees the owner.
        if (slot.mClaimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
            slot.mOwner = self;
            slot.mUsed.store(true, std::memory_order_release);
            return &slot;
        }
        // Another thread is claiming this slot at this moment, so it is not ours.
    }
    return nullptr;
}

void CLogBuffers::WriteDataInBuffer(char const* data, int length)
{
    if (data == nullptr || length <= 0) {
        return;
    }
    // The clamp keeps a single line from ever filling a slot completely.
    if (length >= kSlotSize) {
        length = static_cast<int>(kSlotSize - 1);
    }
    StartWorkingThread();

    Slot* const slot = FindSlot();
    if (slot == nullptr) {
        Console("WARNING : TOO MANY THREADS ARE WORKING TOGETHER- LOG CAN BE CORRUPTED.");
        Console(std::string(data, length));
        return;
    }

    std::int64_t const write = slot->mWritePos.load(std::memory_order_relaxed);
    std::int64_t const read = slot->mReadPos.load(std::memory_order_acquire);
    // For example, write 50 and read 9900 give (50 - 9900 + 10000) % 10000 = 150 unread bytes.
    std::int64_t const unread = (write - read + kSlotSize) % kSlotSize;
    // Overwriting unread bytes would garble lines the writer thread may be copying at
    // this very moment, and a ring filled up to the read position would look empty: the
    // line is printed directly instead, and the unread ones stay intact.
    if (unread + length >= kSlotSize) {
        Console(" [WRITE] Writing too fast, no time to read ! Msg: " + std::string(data, length));
        return;
    }

    // The slot's index in mSlots selects its region in mBuffer.
    char* const region = mBuffer.get() + (slot - mSlots.data()) * kSlotSize;
    std::int64_t const end = write + length;
    std::int64_t newWrite = end;
    // A write position may end up equal to kSlotSize. The next line then takes the wrap branch
    // with a zero-byte first copy, and DrainSlots' wrap branch likewise copies a zero-byte tail.
    if (end <= kSlotSize) {
        std::memcpy(region + write, data, length);
    } else {
        // For example, write 9950 with length 100 puts 50 bytes at the end and 50 at the start,
        // and the new write position is 50.
        std::int64_t const first = kSlotSize - write;
        std::memcpy(region + write, data, first);
        std::memcpy(region, data + first, length - first);
        newWrite = length - first;
    }
    // Stored last with release order, so a writer that sees the new position also sees the copied
    // bytes.
    slot->mWritePos.store(newWrite, std::memory_order_release);
}

} // namespace Corvane
