#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "SharedQueue.h"

namespace Corvane::UpdateManager {

// One worker thread that runs the jobs sent to it one after the other, in the order sent.
// Made only by createActive, which starts the thread. Any thread may Send. The destructor
// lets every job sent before it run to its end, then joins the thread; it cannot cancel a
// running job, so a long job must watch a stop signal of its own. Jobs must not throw.
class ActiveDownloader
{
public:
    using Job = std::function<void()>;

    // Throws std::system_error when the thread cannot be started.
    static std::unique_ptr<ActiveDownloader> createActive(std::string const& name);

    virtual ~ActiveDownloader();
    ActiveDownloader(ActiveDownloader const&) = delete;
    ActiveDownloader& operator=(ActiveDownloader const&) = delete;

    // Queues `job` to run on the worker thread and returns at once.
    void Send(Job job);

private:
    explicit ActiveDownloader(std::string name);
    void Run();
    void DoDone();

    std::string mName;
    SharedQueue<Job> mJobs;
    std::thread mThread;
    bool mDone = false; // worker thread only
};

} // namespace Corvane::UpdateManager
