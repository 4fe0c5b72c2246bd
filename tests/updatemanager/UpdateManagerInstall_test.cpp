// The update core end to end: download, verification, confirm file, install through the
// disk-image stand-ins and the privileged helper, collection of the finished install.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "InstallThread.h"
#include "InstallerFixture.h"
#include "LogCapture.h"
#include "UpdateManagerFixture.h"

// Declared here so that posix_spawn in StartHelper hands the helper this process's current
// environment, including the variables the fixture sets through ScopedEnv.
extern char** environ;

using namespace Corvane::UpdateManager;
using namespace Corvane::Testing;
using Manager = Corvane::UpdateManager::UpdateManager;

namespace {

char const* const kSku = "sample";

class UpdateManagerInstallTest : public InstallerFixture
{
protected:
    // Each ScopedEnv is kept in mSettings so its setting lasts for the whole test. The sockets
    // directory is created before any helper starts because the helper's socket appears there. The
    // OS version variable is given nullptr so that a value from the outer environment cannot
    // change which releases count as supported.
    UpdateManagerInstallTest()
    {
        boost::filesystem::create_directories(Home() / "Downloads");
        boost::filesystem::create_directories(SystemRoot());
        boost::filesystem::create_directories(Root() / "sockets");
        mSettings.push_back(
            std::make_unique<ScopedEnv>("CORVANE_UPDATER_HELPER_SOCKET_DIR", (Root() / "sockets").c_str()));
        mSettings.push_back(std::make_unique<ScopedEnv>("CORVANE_UPDATER_HELPER_PATH", UPDATER_HELPER_PATH));
        mSettings.push_back(std::make_unique<ScopedEnv>("CORVANE_UPDATER_INSTALLER", INSTALLER_STANDIN_PATH));
        mSettings.push_back(std::make_unique<ScopedEnv>("CORVANE_UPDATER_INSTALL_ROOT", SystemRoot().c_str()));
        mSettings.push_back(std::make_unique<ScopedEnv>("CORVANE_UPDATER_OS_VERSION", nullptr));
    }

    // mHelper stays -1 unless StartHelper spawned a process, so tests without a helper skip this.
    // waitpid reaps the terminated helper so that it does not linger into later tests.
    ~UpdateManagerInstallTest() override
    {
        if (mHelper > 0) {
            kill(mHelper, SIGTERM);
            waitpid(mHelper, nullptr, 0);
        }
    }

    boost::filesystem::path SystemRoot() const { return Root() / "system"; }

    // The helper, serving in the foreground for this test only.
    void StartHelper()
    {
        // posix_spawn takes a non-const argv array, hence the const_cast; the only argument is the
        // program path itself.
        char* argv[] = {const_cast<char*>(UPDATER_HELPER_PATH), nullptr};
        ASSERT_EQ(posix_spawn(&mHelper, UPDATER_HELPER_PATH, nullptr, nullptr, argv, environ), 0);
        boost::filesystem::path const socket = Root() / "sockets" / "com.Corvane.UpdaterHelper";
        // The helper is ready once its socket file exists; this waits up to 500 × 10 ms = 5 s for
        // it.
        for (int i = 0; i < 500 && !boost::filesystem::exists(socket); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An ASSERT inside a void helper returns only from StartHelper, so the calling test
        // carries on after a failure here.
        ASSERT_TRUE(boost::filesystem::exists(socket)) << "the helper did not come up";
    }

    // An installer image whose package installs Applications/Sample.app/version.txt.
    std::string MakeInstallerImage()
    {
        boost::filesystem::path const payload = Root() / "payload";
        mDir.Write("payload/Applications/Sample.app/version.txt", "2.0\n");
        boost::filesystem::path const package = Root() / "stage" / "Setup.pkg";
        boost::filesystem::create_directories(package.parent_path());
        // The package is a tar of the Applications tree taken from payload, so it holds
        // Applications/Sample.app/version.txt relative to its root. A tar failure is only an
        // EXPECT, so it surfaces later as a wrong image.
        EXPECT_EQ(RunProcess({"/bin/tar", "-C", payload.string(), "-cf", package.string(), "Applications"}).exitCode,
                  0);
        boost::filesystem::path const image = Root() / "Sample.dmg";
        MakeImage(image, {package});
        // The image's bytes become the release content that the server hands out.
        return ReadFile(image);
    }

    std::unique_ptr<Manager> MakeManager(ReleaseServer const& server)
    {
        auto manager = std::make_unique<Manager>("", server.BaseUrl());
        // Registering kSku as an additional product is what lets Update(kSku) query it even though
        // it is not installed.
        manager->SetAdditionalProducts({kSku});
        mRecorder.Listen(*manager);
        return manager;
    }

    UpdateStatus Status(Manager const& manager) const { return manager.GetProduct(kSku).installer.GetStatus(); }

    std::vector<std::unique_ptr<ScopedEnv>> mSettings;
    pid_t mHelper = -1;
    EventRecorder mRecorder;
};

} // namespace

// Full silent path: query, forced download until the installer is available, silent install
// through the helper, then collection by the polling passes.
TEST_F(UpdateManagerInstallTest, SilentInstallRunsThePackageThroughTheHelperAndIsCollected)
{
    StartHelper();
    ReleaseServer server;
    ReleaseServer::Release release;
    release.content = MakeInstallerImage();
    server.SetRelease(kSku, release);
    LogCapture log;
    auto manager = MakeManager(server);

    manager->Update(kSku);
    ASSERT_TRUE(manager->LaunchDownload(kSku, true));
    ASSERT_TRUE(PollUntil(*manager, [&] { return Status(*manager) == InstallerAvailable; })) << log.Dump();
    ASSERT_TRUE(manager->LaunchInstall(kSku, true));
    // LaunchInstall moves the status to InstallerStart at once, before any pass runs.
    EXPECT_EQ(Status(*manager), InstallerStart);

    bool sawComplete = false;
    // The wait is on the log line and not on the status, because collection on a later pass moves
    // the status away from InstallComplete.
    ASSERT_TRUE(PollUntil(*manager, [&] {
        sawComplete = sawComplete || Status(*manager) == InstallComplete;
        return log.Contains("complete with status");
    })) << log.Dump();
    std::string const file = (Home() / "Downloads" / "Sample.dmg").string();
    EXPECT_TRUE(log.Contains("Installation of Sample Product (\"" + file + "\") complete with status install complete"))
        << log.Dump();
    EXPECT_EQ(ReadFile(SystemRoot() / "Applications" / "Sample.app" / "version.txt"), "2.0\n");
    // An empty Volumes folder shows that the mounted image was detached after the install.
    EXPECT_TRUE(boost::filesystem::is_empty(Volumes())) << "the image was unmounted";
    EXPECT_TRUE(log.Contains("State for product Sample Product (sku=sample) switch from installer start to install in "
                             "progress"));
    // After collection the product is queried again; its files are still there, so the
    // installer is available once more until the caller deletes them.
    EXPECT_EQ(Status(*manager), InstallerAvailable);
    // CancelDownload removes both the image and its .confirm file, which returns the status to
    // UpdateNeeded.
    EXPECT_TRUE(manager->CancelDownload(kSku));
    EXPECT_FALSE(boost::filesystem::exists(file));
    EXPECT_FALSE(boost::filesystem::exists(file + ".confirm"));
    EXPECT_EQ(Status(*manager), UpdateNeeded);
}

TEST_F(UpdateManagerInstallTest, StatusNineRaisesAnEventOnEveryPassUntilCollected)
{
    ReleaseServer server;
    ReleaseServer::Release release;
    release.content = MakeInstallerImage();
    server.SetRelease(kSku, release);
    auto manager = MakeManager(server);
    manager->Update(kSku);
    ASSERT_TRUE(manager->LaunchDownload(kSku, true));
    ASSERT_TRUE(PollUntil(*manager, [&] { return Status(*manager) == InstallerAvailable; }));

    // A by-hand install: the recording "open" holds the install while the gate exists.
    mDir.Write("gate.closed", "");
    // The second argument false asks for a by-hand install; the test sees it handed to the
    // recording "open" once Opened() has one entry.
    ASSERT_TRUE(manager->LaunchInstall(kSku, false));
    ASSERT_TRUE(PollUntil(*manager, [&] { return Opened().size() == 1; }));
    EXPECT_EQ(Status(*manager), InstallInProgress);

    // While the install thread holds the installer, a full update keeps the product
    // even though it is no longer asked for.
    manager->SetAdditionalProducts({});
    // The product is no longer additional, yet Count stays 1 because the install thread still
    // holds its installer.
    manager->Update();
    ASSERT_EQ(manager->Count(), 1);

    // Let the install end, but collect nothing yet: status 9 is reported once per pass.
    boost::filesystem::remove(GatePath());
    // This waits up to 5 s for the install thread to hold a finished command. Because
    // ProcessCompletedInstallers is not called yet, that command stays uncollected.
    auto* installThread = Corvane::CSingleton<InstallThread>::getInstance();
    for (int i = 0; i < 500 && !installThread->HasOutputCommand(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(Status(*manager), InstallComplete);
    mRecorder.mEvents.clear();
    // Each ProcessState pass reports the uncollected InstallComplete again, so two passes give two
    // identical change events.
    manager->ProcessState();
    manager->ProcessState();
    EXPECT_EQ(mRecorder.mEvents, (std::vector<std::string>{"changed:sample", "changed:sample"}));

    mRecorder.mEvents.clear();
    // Collection raises the product change first and the list change last.
    manager->ProcessCompletedInstallers();
    EXPECT_EQ(mRecorder.mEvents.front(), "changed:sample");
    EXPECT_EQ(mRecorder.mEvents.back(), "list");
    // Once the install is collected, a full Update drops the product because it is no longer asked
    // for.
    manager->Update();
    EXPECT_EQ(manager->Count(), 0) << "once collected, the product may go";
}
