/*
 * Runs the process's single install worker. The GUI thread queues installers into mPending through
 * ScheduleInstall, which Installer::StartInstall reaches. The worker thread, started by the
 * constructor, pops them one at a time, runs each one and pushes it into mCompleted.
 * HasOutputCommand and PopOutputCommand hand it back from there. The exit flag is read before the
 * loop and after each empty poll, so once the loop has started, installers already queued still
 * run before it ends.
 */
#include "InstallThread.h"

#include <chrono>
#include <exception>

#include "Installer.h"
#include "UpdateManagerLog.h"

namespace Corvane::UpdateManager {

namespace {

constexpr std::chrono::milliseconds kIdleSleep(500);

} // namespace

InstallThread::InstallThread()
{
    UM_LOG(install, info) << "Request for installer thread to start";
    // Started last, in the body, so the queues and the exit flag exist before Run reads them.
    mThread = std::thread(&InstallThread::Run, this);
}

InstallThread::~InstallThread()
{
    ExitAndJoin();
    UM_LOG(install, info) << "Exit installer thread";
}

void InstallThread::ScheduleInstall(Installer* installer)
{
    if (installer != nullptr) {
        mPending.push(installer);
    }
}

bool InstallThread::HasOutputCommand()
{
    return mCompleted.read_available() > 0;
}

Installer* InstallThread::PopOutputCommand()
{
    Installer* installer = nullptr;
    mCompleted.pop(installer);
    return installer;
}

void InstallThread::ExitAndJoin()
{
    mExitRequested.exchange(true);
    // The joinable check lets ExitInstall and the destructor both call this without joining twice.
    if (mThread.joinable()) {
        mThread.join();
    }
}

void Installer::StartInstall()
{
    InstallThread::getInstance()->ScheduleInstall(this);
}

void Installer::ExitInstall()
{
    InstallThread::getInstance()->ExitAndJoin();
}

void InstallThread::Run()
{
    // A failing log call must not throw out of the thread function.
    try {
        UM_LOG(install, info) << "Start install thread";
    } catch (...) {
    }
    if (mExitRequested.load()) {
        return;
    }
    for (;;) {
        Installer* installer = nullptr;
        if (!mPending.pop(installer)) {
            // While idle, an exit request waits at most this one sleep before it is seen.
            std::this_thread::sleep_for(kIdleSleep);
            if (mExitRequested.load()) {
                return;
            }
            continue;
        }
        if (installer == nullptr) {
            continue;
        }
        // An exception leaving this thread would end the whole process, and the GUI
        // would wait forever for an installer it never gets back: a run that raises is
        // an install that failed, reported like any other.
        try {
            UM_LOG(install, info) << "run " << installer->GetFile();
            installer->Run();
        } catch (std::exception const& e) {
            // Error replaces whatever status the run had set before it threw.
            installer->SetStatus(Error);
            try {
                UM_LOG(install, error) << "Install of " << installer->GetFile() << " failed: " << e.what();
            } catch (...) {
            }
        } catch (...) {
            installer->SetStatus(Error);
            try {
                UM_LOG(install, error) << "Install of " << installer->GetFile() << " failed";
            } catch (...) {
            }
        }
        // Pushed only after its status is final, so the GUI never collects an installer whose
        // outcome is still open.
        mCompleted.push(installer);
    }
}

} // namespace Corvane::UpdateManager
