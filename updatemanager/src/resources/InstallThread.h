#pragma once

#include <atomic>
#include <thread>

#include <boost/lockfree/policies.hpp>
#include <boost/lockfree/spsc_queue.hpp>

#include "CSingleton.h"

namespace Corvane::UpdateManager {

class Installer;

// The one background worker of the process that runs installers one after the other.
// Reached only through getInstance(); the first call starts the worker, which idles in
// 500 ms sleeps while nothing is pending.
//
// Threads: the GUI thread is the only one that schedules installers and the only one
// that collects them; the worker is the only one that runs them. The queues hold
// non-owning pointers: an installer must outlive its passage through the thread (the
// update manager's product records own them).
class InstallThread : public CSingleton<InstallThread>
{
public:
    // Asks the worker to end and waits for it: it runs every installer already pending,
    // then ends after at most one more idle sleep.
    ~InstallThread() override;

    // Queues `installer` to run. A null installer is ignored; when 32 installers are
    // already waiting it is silently not scheduled and keeps its status. GUI thread;
    // wait-free.
    void ScheduleInstall(Installer* installer);
    // Whether an installer whose run has ended waits to be collected. GUI thread.
    bool HasOutputCommand();
    // The oldest installer whose run has ended, or null. GUI thread; wait-free.
    Installer* PopOutputCommand();
    // Same effect as destruction, without destroying the instance.
    void ExitAndJoin();

private:
    friend class CSingleton<InstallThread>;

    static constexpr std::size_t kQueueCapacity = 32;
    using Queue = boost::lockfree::spsc_queue<Installer*, boost::lockfree::capacity<kQueueCapacity>>;

    // Starts the worker; throws std::system_error when the thread cannot be created.
    InstallThread();

    void Run();

    std::thread mThread;
    std::atomic<bool> mExitRequested{false};
    Queue mPending;
    Queue mCompleted;
};

} // namespace Corvane::UpdateManager
