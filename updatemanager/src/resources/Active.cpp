/*
 * Runs the ActiveDownloader worker: Run pops jobs from the shared queue and calls them until a
 * queued shutdown job sets mDone.
 */
#include "Active.h"

#include "UpdateManagerLog.h"

namespace Corvane::UpdateManager {

std::unique_ptr<ActiveDownloader> ActiveDownloader::createActive(std::string const& name)
{
    std::unique_ptr<ActiveDownloader> active(new ActiveDownloader(name));
    // The thread starts only once the object is fully built, so Run never sees a partly
    // constructed one.
    active->mThread = std::thread(&ActiveDownloader::Run, active.get());
    return active;
}

ActiveDownloader::ActiveDownloader(std::string name) : mName(std::move(name)) {}

ActiveDownloader::~ActiveDownloader()
{
    if (!mThread.joinable()) {
        return;
    }
    // Shutdown is itself a job, so every earlier job runs first and mDone is touched only on the
    // worker thread.
    Send([this] { DoDone(); });
    mThread.join();
}

void ActiveDownloader::Send(Job job)
{
    mJobs.Push(std::move(job));
}

void ActiveDownloader::DoDone()
{
    mDone = true;
}

void ActiveDownloader::Run()
{
    UM_LOG(download, info) << "ActiveDownloader Start Thread " << mName;
    while (!mDone) {
        Job job;
        mJobs.WaitAndPop(job);
        if (job) {
            job();
        }
    }
    UM_LOG(download, info) << "ActiveDownloader Exit Thread" << mName;
}

} // namespace Corvane::UpdateManager
