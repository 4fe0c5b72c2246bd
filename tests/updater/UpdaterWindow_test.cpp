// The window driven through its own, real update manager: nginx serves the product's
// description and installer, the download runs on its worker thread, and the install
// thread runs the installer with stand-in settings that make it fail. Statuses that a
// test cannot reach that way (complete, and those the window ignores) are set on the
// product's installer directly before the window is told about them.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <Poco/MD5Engine.h>
#include <boost/filesystem/operations.hpp>
#include <juce_gui_basics/juce_gui_basics.h>

#include "NginxServer.h"
#include "TempDir.h"
#include "UpdaterLookAndFeel.h"
#include "UpdaterWindow.h"
#include "XvfbDisplay.h"

namespace {

namespace fs = boost::filesystem;
using namespace Corvane;
using Corvane::Testing::NginxServer;
using Corvane::Testing::ScopedEnv;
using Corvane::Testing::TempDir;
using Corvane::Testing::XvfbDisplay;
using UM = Corvane::UpdateManager::UpdateStatus;

std::string const kSku = "window-sku";
std::string const kImage = "Window Product.dmg";
std::string const kImageBytes(50000, 'd');

std::string Md5(std::string const& bytes)
{
    Poco::MD5Engine engine;
    engine.update(bytes);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// One display for the whole test program: JUCE connects to it once.
XvfbDisplay& SharedDisplay()
{
    static XvfbDisplay display;
    return display;
}

// The window with its quit observed instead of performed, and its manager and panel
// reachable.
class ObservedWindow : public Updater::UpdaterWindow
{
public:
    using UpdaterWindow::GetPanel;
    using UpdaterWindow::GetUpdateManager;
    using UpdaterWindow::UpdaterWindow;

    void closeButtonPressed() override { ++mQuits; }

    int Quits() const { return mQuits; }
    UM Status() { return GetUpdateManager().GetProduct(kSku).installer.GetStatus(); }
    // The product's status as the install thread or a download would set it.
    void ForceStatus(UM status)
    {
        const_cast<UpdateManager::ProductModel&>(GetUpdateManager().GetProduct(kSku)).installer.SetStatus(status);
    }
    juce::String Message() { return dynamic_cast<juce::Label&>(*GetPanel().getChildComponent(0)).getText(); }
    bool BarVisible() { return GetPanel().getChildComponent(1)->isVisible(); }
    bool ButtonsVisible()
    {
        return GetPanel().getChildComponent(2)->isVisible() && GetPanel().getChildComponent(3)->isVisible();
    }
    juce::Button& LaunchInstallerButton() { return dynamic_cast<juce::Button&>(*GetPanel().getChildComponent(2)); }
    juce::Button& QuitButton() { return dynamic_cast<juce::Button&>(*GetPanel().getChildComponent(3)); }

    // Polls as the timer would, until `done` or 20 s.
    bool TickUntil(std::function<bool()> const& done)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            timerCallback();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    int mQuits = 0;
};

class UpdaterWindowTest : public ::testing::Test
{
protected:
    UpdaterWindowTest()
        : mDisplay("DISPLAY", SharedDisplay().Name().c_str()), mHome("HOME", mHomeDir.Path().string().c_str()),
          mServer("CORVANE_UPDATER_RESOURCE_SERVER", mNginx.Url("").c_str()),
          mHdiutil("CORVANE_UPDATER_HDIUTIL", (mHomeDir.Path() / "no-hdiutil").string().c_str()),
          mAuthorization("CORVANE_UPDATER_AUTHORIZATION", "refused"),
          mLogConf("CORVANE_UPDATER_LOG_CONF", (mHomeDir.Path() / "log.conf").string().c_str())
    {
        fs::create_directories(mHomeDir.Path() / "Downloads");
        juce::LookAndFeel::setDefaultLookAndFeel(&mLookAndFeel);
    }

    ~UpdaterWindowTest() override
    {
        mWindow.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    // Serves the installer and a description announcing `checksum` for it.
    void Serve(std::string const& checksum)
    {
        fs::create_directories(mNginx.Root() / "files");
        std::ofstream(mNginx.Root() / "files" / kImage, std::ios::binary) << kImageBytes;
        std::string const answer = R"({"total": 1, "resources": [{"product_sku": ")" + kSku
                                   + R"(", "name": "Window Product", "version": "2.0", "permalink": ")"
                                   + mNginx.Url("/files/" + kImage) + R"(", "resources_site_link": "x", "size": ")"
                                   + std::to_string(kImageBytes.size()) + R"(", "checksum": ")" + checksum + R"("}]})";
        fs::path const answerFile = mNginx.Root() / "api/resources/soft" / kSku / "mac/latest";
        fs::create_directories(answerFile.parent_path());
        std::ofstream(answerFile) << answer;
    }

    // Serves a good installer, initialises the window and lets the download finish: the
    // silent install has just been asked for.
    void InitAndDownload()
    {
        Serve(Md5(kImageBytes));
        mWindow = std::make_unique<ObservedWindow>(kSku);
        mWindow->Init();
        ASSERT_TRUE(mWindow->TickUntil([&] { return mWindow->Status() != UM::DownloadInProgress; }));
        ASSERT_EQ(mWindow->Status(), UM::InstallerStart);
    }

    fs::path Download() const { return mHomeDir.Path() / "Downloads" / kImage; }

    void Screenshot(std::string const& name)
    {
        // Lets JUCE paint, without the window's own poll moving the update on meanwhile.
        bool const polling = mWindow->isTimerRunning();
        mWindow->stopTimer();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
        if (polling) {
            mWindow->startTimer(50);
        }
        SharedDisplay().Screenshot(Testing::ScreenshotFolder() / ("window-" + name + ".png"));
    }

    ScopedEnv mDisplay;
    TempDir mHomeDir;
    ScopedEnv mHome;
    NginxServer mNginx;
    ScopedEnv mServer;
    ScopedEnv mHdiutil;
    ScopedEnv mAuthorization;
    ScopedEnv mLogConf;
    juce::ScopedJuceInitialiser_GUI mJuce;
    Updater::UpdaterLookAndFeel mLookAndFeel;
    std::unique_ptr<ObservedWindow> mWindow;
};

TEST_F(UpdaterWindowTest, InitShowsTheWindowAndStartsTheDownloadAfresh)
{
    Serve(Md5(kImageBytes));
    // A partial download of an earlier run would be resumed; the window starts afresh.
    std::ofstream(Download(), std::ios::binary) << "stale";

    mWindow = std::make_unique<ObservedWindow>(kSku);
    EXPECT_FALSE(mWindow->isVisible());
    mWindow->Init();

    EXPECT_EQ(mWindow->Status(), UM::DownloadInProgress);
    EXPECT_EQ(mWindow->Message(), "Downloading latest version...");
    EXPECT_TRUE(mWindow->isVisible());
    EXPECT_TRUE(mWindow->isAlwaysOnTop());
    EXPECT_EQ(mWindow->getName(), "Auto Update");
    EXPECT_EQ(mWindow->getContentComponent(), &mWindow->GetPanel());
    EXPECT_EQ(mWindow->GetPanel().getBounds(), juce::Rectangle<int>(0, 0, 300, 100));
    EXPECT_TRUE(mWindow->isTimerRunning());
    EXPECT_EQ(mWindow->getTimerInterval(), 50);
    Screenshot("downloading");

    ASSERT_TRUE(mWindow->TickUntil([&] { return mWindow->Status() != UM::DownloadInProgress; }));
    EXPECT_EQ(Testing::ReadFile(Download()), kImageBytes);
    EXPECT_EQ(mWindow->Quits(), 0);
}

TEST_F(UpdaterWindowTest, VerifiedDownloadAsksForTheSilentInstallOnlyOnce)
{
    InitAndDownload();
    EXPECT_EQ(mWindow->Message(), "Install in progress...");
    EXPECT_EQ(mWindow->GetPanel().GetProgress(), -1.0);

    // The installer reported available a second time: no second install request.
    mWindow->ForceStatus(UM::InstallerAvailable);
    mWindow->notify({kSku});
    EXPECT_EQ(mWindow->Status(), UM::InstallerAvailable);
    EXPECT_EQ(mWindow->Quits(), 0);
}

TEST_F(UpdaterWindowTest, FailedInstallOffersTheManualInstallThenQuitsWithoutRelaunch)
{
    InitAndDownload();
    // No disk-image tool and no administrator rights: the install thread fails it.
    ASSERT_TRUE(mWindow->TickUntil([&] { return mWindow->Message() == "Install failed."; }));
    // The manager refreshed the product after collecting the failed install: the verified
    // download is still there, so the installer is available again.
    EXPECT_EQ(mWindow->Status(), UM::InstallerAvailable);
    EXPECT_FALSE(mWindow->BarVisible());
    EXPECT_TRUE(mWindow->ButtonsVisible());
    EXPECT_EQ(mWindow->Quits(), 0) << "a failed install waits for the user";
    Screenshot("install-failed");

    // "Launch Installer": the product is refreshed (its verified download is still there)
    // and the install asked for again, this time for the user to run.
    mWindow->GetPanel().buttonClicked(&mWindow->LaunchInstallerButton());
    EXPECT_EQ(mWindow->Status(), UM::InstallerStart);
    EXPECT_FALSE(mWindow->isAlwaysOnTop()) << "the installer's own windows must be able to come to the front";

    mWindow->GetPanel().buttonClicked(&mWindow->QuitButton());
    EXPECT_EQ(mWindow->Quits(), 1);
    EXPECT_FALSE(mWindow->ShouldRelaunch());
}

TEST_F(UpdaterWindowTest, WrongChecksumEndsWithUpdateFailedAndQuits)
{
    Serve(Md5("something else"));
    mWindow = std::make_unique<ObservedWindow>(kSku);
    mWindow->Init();
    ASSERT_TRUE(mWindow->TickUntil([&] { return mWindow->Quits() > 0; }));
    EXPECT_EQ(mWindow->Status(), UM::DownloadFailed);
    EXPECT_EQ(mWindow->Message(), "Update failed.");
    EXPECT_EQ(mWindow->GetPanel().GetProgress(), 0.0);
    EXPECT_TRUE(mWindow->BarVisible()) << "no manual install without an install attempt";
    EXPECT_FALSE(mWindow->ShouldRelaunch());
}

TEST_F(UpdaterWindowTest, CompletedInstallDeletesTheDownloadAndQuitsForRelaunch)
{
    InitAndDownload();
    ASSERT_TRUE(fs::exists(Download()));
    mWindow->ForceStatus(UM::InstallComplete);
    mWindow->notify({kSku});

    EXPECT_TRUE(mWindow->ShouldRelaunch());
    EXPECT_EQ(mWindow->Quits(), 1) << "the quit is asked for in the same tick";
    EXPECT_FALSE(fs::exists(Download()));
    EXPECT_FALSE(fs::exists(Download().string() + ".confirm"));
}

TEST_F(UpdaterWindowTest, ReactionsToEachStatus)
{
    InitAndDownload();
    struct Case
    {
        UM status;
        char const* message; // expected message; "" = unchanged
        double progress;     // expected progress
        char const* printed; // expected standard output
    } const cases[] = {
        {UM::UpdateNeeded, "Downloading latest version...", 1.0, ""},
        {UM::DownloadInProgress, "Downloading latest version...", 1.0, ""},
        // The installer reports no progress (-1): the bar keeps its value.
        {UM::InstallInProgress, "Install in progress...", 0.25, ""},
        {UM::Unknown, "", 0.25, "Update status not handled: 0"},
        {UM::UpToDate, "", 0.25, "Update status not handled: 1"},
        {UM::DownloadPaused, "", 0.25, "Update status not handled: 4"},
        {UM::InstallerStart, "", 0.25, "Update status not handled: 7"},
        {UM::OsNotSupported, "", 0.25, "Update status not handled: 10"},
        {static_cast<UM>(12), "", 0.25, "Update status not handled: 12"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        mWindow->GetPanel().SetMessage("");
        mWindow->GetPanel().SetProgress(0.25);
        mWindow->ForceStatus(c.status);
        testing::internal::CaptureStdout();
        mWindow->notify({kSku});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(mWindow->Message(), c.message);
        EXPECT_EQ(mWindow->GetPanel().GetProgress(), c.progress);
    }
    EXPECT_EQ(mWindow->Quits(), 0);
    EXPECT_FALSE(mWindow->ShouldRelaunch());
    // Back to a state the manager's destruction handles like any other.
    mWindow->ForceStatus(UM::InstallerAvailable);
}

} // namespace
