/*
 * Tests the singleton install thread, which runs installers one at a time on a worker and hands
 * finished ones back through an output queue that the caller polls. The tests cover ordering, the
 * limit of 32 waiting installers, ending an idle worker, waiting for running and pending installs
 * on destruction, and a run that raises. InstallerFixture provides a temporary directory, a record
 * of opened files and a gate file that holds a run while it exists. TearDown destroys the instance
 * after each test, so every test starts with a new worker.
 */
#include "InstallThread.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include <boost/filesystem/operations.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <gtest/gtest.h>

#include "Installer.h"
#include "InstallerFixture.h"
#include "LogCapture.h"

namespace fs = boost::filesystem;
using namespace Corvane::UpdateManager;
using Corvane::Testing::InstallerFixture;
using Corvane::Testing::LogCapture;
using Clock = std::chrono::steady_clock;

namespace {

// Polls `condition` every 10 ms for at most `limit`.
bool WaitFor(std::function<bool()> const& condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    // The condition is checked before the deadline, so a condition that turns true just at the
    // limit still succeeds.
    Clock::time_point const deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The index of the first record whose message is `message`, or -1.
long IndexOf(LogCapture const& log, std::string const& message)
{
    // The records are copied once and scanned; callers use the -1 of a missing message in ordering
    // checks such as runFirst < runSecond.
    std::vector<Corvane::Testing::CapturedRecord> const records = log.Records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].message == message) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

class InstallThreadTest : public InstallerFixture
{
protected:
    // The thread ends before the installers it may still point at go away.
    void TearDown() override { InstallThread::destroyInstance(); }

    // A scheduled-for-install installer of a package file; not a disk image, so its run
    // goes straight to the recording "open".
    Installer* AddInstaller(std::string const& name)
    {
        // The file's content is just its name; Write returns the full path of the new file.
        fs::path const file = mDir.Write("Downloads/" + name + ".pkg", name);
        mInstallers.emplace_back("http://127.0.0.1/" + name + ".pkg", file, UpdateNeeded);
        // The status is set the way a scheduler would before StartInstall, so an installer that
        // never runs keeps InstallInProgress.
        mInstallers.back().SetStatus(InstallInProgress);
        return &mInstallers.back();
    }

    // Collects completed installers the way the GUI does, one per 10 ms poll, until
    // `count` have come back.
    std::vector<Installer*> Collect(std::size_t count)
    {
        std::vector<Installer*> collected;
        // One installer is popped per poll, and WaitFor's 60 s limit bounds the wait; on timeout
        // the shorter list is returned and the caller's comparison fails.
        WaitFor([&] {
            InstallThread* thread = InstallThread::getInstance();
            if (thread->HasOutputCommand()) {
                collected.push_back(thread->PopOutputCommand());
            }
            return collected.size() >= count;
        });
        return collected;
    }

    // While the gate file exists, the worker stays inside its current run; removing it lets that
    // run finish.
    void CloseGate() { mDir.Write(GatePath().filename().string(), ""); }
    void OpenGate() { fs::remove(GatePath()); }

    // A deque, because emplace_back keeps existing elements at their addresses, and the thread
    // holds pointers to them.
    std::deque<Installer> mInstallers;
};

TEST_F(InstallThreadTest, RunsInstallersOneAfterTheOtherAndReportsThemInOrder)
{
    LogCapture log;
    InstallThread* thread = InstallThread::getInstance();
    EXPECT_EQ(thread, InstallThread::getInstance());
    ASSERT_TRUE(WaitFor([&] { return log.Contains("Start install thread"); }));
    std::size_t const records = log.Records().size();
    // The start request is the first record written, before the worker logs its own start.
    EXPECT_EQ(0, IndexOf(log, "Request for installer thread to start")) << log.Dump();
    EXPECT_EQ(thread, InstallThread::getInstance());
    EXPECT_EQ(records, log.Records().size()) << "later calls write nothing";

    EXPECT_FALSE(thread->HasOutputCommand());
    EXPECT_EQ(nullptr, thread->PopOutputCommand());

    Installer* first = AddInstaller("First");
    Installer* second = AddInstaller("Second");
    // Null installers are passed between the real ones; the final check shows they never reach the
    // output queue.
    thread->ScheduleInstall(nullptr);
    first->StartInstall();
    thread->ScheduleInstall(nullptr);
    second->StartInstall();

    EXPECT_EQ((std::vector<Installer*>{first, second}), Collect(2));
    EXPECT_EQ(InstallComplete, first->GetStatus());
    EXPECT_EQ(InstallComplete, second->GetStatus());
    EXPECT_EQ((std::vector<std::string>{first->GetFile().string(), second->GetFile().string()}), Opened());
    long const runFirst = IndexOf(log, "run \"" + first->GetFile().string() + "\"");
    long const runSecond = IndexOf(log, "run \"" + second->GetFile().string() + "\"");
    EXPECT_TRUE(runFirst >= 0 && runFirst < runSecond) << log.Dump();
    EXPECT_FALSE(thread->HasOutputCommand()) << "the null installers were never queued";
}

TEST_F(InstallThreadTest, OnlyThirtyTwoInstallersWait)
{
    CloseGate();
    Installer* busy = AddInstaller("Busy");
    busy->StartInstall();
    ASSERT_TRUE(WaitFor([&] { return Opened().size() == 1; })) << "the worker is busy";

    std::vector<Installer*> expected{busy};
    // While the worker is held, 33 more installers are started; only the first 32 are queued, and
    // the 33rd is dropped.
    for (int i = 1; i <= 33; ++i) {
        Installer* installer = AddInstaller("Waiting" + std::to_string(i));
        installer->StartInstall();
        if (i <= 32) {
            expected.push_back(installer);
        }
    }
    Installer* dropped = &mInstallers.back();
    OpenGate();

    // The busy installer plus the 32 queued ones come back in order, 33 in all.
    EXPECT_EQ(expected, Collect(33));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // two idle sleeps
    EXPECT_FALSE(InstallThread::getInstance()->HasOutputCommand());
    EXPECT_EQ(InstallInProgress, dropped->GetStatus()) << "the 33rd keeps the status its scheduler gave it";
    std::vector<std::string> const opened = Opened();
    EXPECT_EQ(33u, opened.size());
    EXPECT_EQ(opened.end(), std::find(opened.begin(), opened.end(), dropped->GetFile().string()));
}

TEST_F(InstallThreadTest, AnIdleWorkerEndsWithinAboutOneSleep)
{
    LogCapture log;
    InstallThread::getInstance();
    ASSERT_TRUE(WaitFor([&] { return log.Contains("Start install thread"); }));

    Clock::time_point const start = Clock::now();
    Installer().ExitInstall();
    // The worker notices the request after its current 500 ms sleep; the bound only
    // catches a worker that does not end.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(log.Contains("Exit installer thread")) << "the instance itself lives on";

    // The exit message is written only when the instance itself is destroyed.
    InstallThread::destroyInstance();
    EXPECT_TRUE(log.Contains("Exit installer thread"));
}

TEST_F(InstallThreadTest, DestructionWaitsForTheRunningAndThePendingInstalls)
{
    LogCapture log;
    CloseGate();
    Installer* running = AddInstaller("Running");
    Installer* pending = AddInstaller("Pending");
    running->StartInstall();
    pending->StartInstall();
    ASSERT_TRUE(WaitFor([&] { return Opened().size() == 1; }));

    // Destruction runs on another thread because it blocks; with the gate closed it must still be
    // waiting after 700 ms.
    std::future<void> destroyed = std::async(std::launch::async, [] { InstallThread::destroyInstance(); });
    EXPECT_EQ(std::future_status::timeout, destroyed.wait_for(std::chrono::milliseconds(700)))
        << "destruction returned while an install was running";
    OpenGate();
    // get waits until destroyInstance has returned and rethrows anything it threw.
    destroyed.get();

    EXPECT_EQ(InstallComplete, running->GetStatus());
    EXPECT_EQ(InstallComplete, pending->GetStatus());
    long const runPending = IndexOf(log, "run \"" + pending->GetFile().string() + "\"");
    long const exited = IndexOf(log, "Exit installer thread");
    EXPECT_TRUE(runPending >= 0 && runPending < exited) << log.Dump();
}

// A log sink that fails on one message, so that the install run raises there.
class FailingBackend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
{
public:
    explicit FailingBackend(std::string message) : mMessage(std::move(message)) {}
    // Throws only for the record whose message equals mMessage; a record without a Message
    // attribute is read as empty and passes.
    void consume(boost::log::record_view const& record)
    {
        if (boost::log::extract_or_default<std::string>(record["Message"], std::string()) == mMessage) {
            throw std::runtime_error("log device full");
        }
    }

private:
    std::string mMessage;
};

TEST_F(InstallThreadTest, ARunThatRaisesEndsInErrorAndIsStillReported)
{
    Installer* failing = AddInstaller("Failing");
    Installer* next = AddInstaller("Next");
    using FailingSink = boost::log::sinks::synchronous_sink<FailingBackend>;
    auto const sink =
        boost::make_shared<FailingSink>(boost::make_shared<FailingBackend>("Install " + failing->GetFile().string()));
    boost::log::core::get()->add_sink(sink);
    LogCapture log;

    failing->StartInstall();
    next->StartInstall();
    std::vector<Installer*> const collected = Collect(2);
    // The sink is removed once both installers are back, so it cannot fail later logging.
    boost::log::core::get()->remove_sink(sink);

    EXPECT_EQ((std::vector<Installer*>{failing, next}), collected);
    EXPECT_EQ(Error, failing->GetStatus());
    EXPECT_EQ(InstallComplete, next->GetStatus()) << "the worker goes on after a run that raised";
    // The exception's text reaches the log, shown by the message thrown from the failing backend.
    EXPECT_TRUE(log.Contains("log device full")) << log.Dump();
}

} // namespace
