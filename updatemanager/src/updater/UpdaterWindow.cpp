/*
 * Runs one product's update from the window. Init queries the product and starts its download,
 * then the 50 ms timer pumps the manager, whose calls raise ProductChangedEvent into notify. Both
 * notify and the timer map the first product's status to panel text, progress and flags.
 * mInstallLaunched tells a failed download from a failed install, and mCloseRequested lets either
 * path have the timer quit; install completion also sets the relaunch flag.
 */
#include "UpdaterWindow.h"

#include <cstdlib>
#include <exception>
#include <iostream>

#include <boost/log/core.hpp>

#include "Settings.h"

namespace Corvane::Updater {

namespace {

constexpr int kPollPeriodMs = 50;
constexpr char const* kDownloading = "Downloading latest version...";
constexpr char const* kInstalling = "Install in progress...";
constexpr char const* kUpdateFailed = "Update failed.";
constexpr char const* kInstallFailed = "Install failed.";

// Ends the process with `code` when the update cannot start. The product's download
// worker thread is already running then, and may be writing its first log record: exit()
// would destroy the logging library's statics under it and abort the process instead.
// So the records so far and standard output are flushed, and the process ends at once.
[[noreturn]] void EndProcess(int code)
{
    std::cout.flush();
    boost::log::core::get()->flush();
    // _Exit skips atexit handlers and static destructors, which is why both flushes come first.
    std::_Exit(code);
}

double DownloadProgress(UpdateManager::ProductModel const& product)
{
    return product.downloader ? product.downloader->GetProgress() : 0.0;
}

} // namespace

UpdaterWindow::UpdaterWindow(std::string const& sku)
    : juce::DocumentWindow("Auto Update", juce::Colours::lightgrey, juce::DocumentWindow::closeButton, true),
      mPanel(
          "main", [this] { LaunchManualInstall(); }, [this] { closeButtonPressed(); }),
      mUpdateManager("", Platform::Settings::ResourceServer()), mProductSku(sku)
{}

UpdaterWindow::~UpdaterWindow()
{
    Terminate();
    // The panel is a member: the window must let go of it before it is destroyed.
    clearContentComponent();
}

void UpdaterWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::quit();
}

void UpdaterWindow::Init()
{
    mPanel.setBounds(0, 0, 300, 100);

    mUpdateManager.SetAdditionalProducts({mProductSku});
    mUpdateManager.Update(mProductSku);
    // Registered after the query, so the product's first entry raises nothing here.
    mUpdateManager.AddListener(this);

    try {
        UpdateManager::UpdateStatus const status = mUpdateManager.GetProduct(mProductSku).installer.GetStatus();
        // Short-circuit order means LaunchDownload runs only for an acceptable status; any
        // exception from these calls also ends the process.
        if (status == UpdateManager::Unknown || status == UpdateManager::OsNotSupported
            || status == UpdateManager::Error || !mUpdateManager.LaunchDownload(mProductSku, true)) {
            EndProcess(1);
        }
    } catch (...) {
        EndProcess(1);
    }

    mPanel.SetMessage(kDownloading);

    setUsingNativeTitleBar(true);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
    setContentNonOwned(&mPanel, true);
    toFront(true);
    // Stays on top during the silent update until LaunchManualInstall has a visible installer
    // accepted.
    setAlwaysOnTop(true);

    startTimer(kPollPeriodMs);
}

void UpdaterWindow::Terminate()
{
    stopTimer();
    mUpdateManager.RemoveListener(this);
}

void UpdaterWindow::notify(UpdateManager::ProductChangedEvent const& /*event*/)
{
    // The first product is taken as the window's own; with no product yet there is nothing to
    // show.
    if (mUpdateManager.Count() == 0) {
        return;
    }
    UpdateManager::ProductModel const& product = mUpdateManager.Product(0);
    UpdateManager::UpdateStatus const status = product.installer.GetStatus();
    switch (status) {
    case UpdateManager::UpdateNeeded:
    case UpdateManager::DownloadInProgress:
        mPanel.SetMessage(kDownloading);
        mPanel.SetProgress(DownloadProgress(product));
        break;
    case UpdateManager::DownloadFailed:
    case UpdateManager::Error:
        mPanel.SetProgress(0.0);
        // Once the install was asked for, a failure offers the manual install buttons and keeps
        // the window open; before that, the update has failed and the next tick quits.
        if (mInstallLaunched) {
            mPanel.SetMessage(kInstallFailed);
            mPanel.ShowManualInstall(true);
        } else {
            mPanel.SetMessage(kUpdateFailed);
            mCloseRequested = true;
        }
        break;
    case UpdateManager::InstallerAvailable:
        if (!mInstallLaunched) {
            // Set before LaunchInstall, so a repeated or re-entrant InstallerAvailable cannot
            // start a second install; -1 draws an empty bar until progress arrives.
            mInstallLaunched = true;
            mUpdateManager.LaunchInstall(mProductSku, true);
            mPanel.SetMessage(kInstalling);
            mPanel.SetProgress(-1.0);
        }
        break;
    case UpdateManager::InstallInProgress: {
        mPanel.SetMessage(kInstalling);
        double const progress = product.installer.GetProgress();
        if (progress >= 0.0) {
            mPanel.SetProgress(progress);
        }
        break;
    }
    // shutdown reads the relaunch flag before the window is destroyed; quit is asked at once, and
    // mCloseRequested repeats the request on any later tick.
    case UpdateManager::InstallComplete:
        mUpdateManager.CancelDownload(mProductSku);
        mShouldRelaunch = true;
        mCloseRequested = true;
        closeButtonPressed();
        break;
    default:
        // Flushed: a relaunch replaces the process and would drop a buffered line.
        std::cout << "Update status not handled: " << static_cast<int>(status) << std::flush;
        break;
    }
}

void UpdaterWindow::timerCallback()
{
    // Either call can raise notify synchronously, so the status read below already reflects what
    // notify did.
    mUpdateManager.ProcessState();
    mUpdateManager.ProcessCompletedInstallers();

    if (mUpdateManager.Count() > 0) {
        UpdateManager::ProductModel const& product = mUpdateManager.Product(0);
        // Refreshes progress each tick even without an event and repeats notify's failure
        // handling; negative install progress, meaning none reported, leaves the last value on the
        // bar.
        switch (product.installer.GetStatus()) {
        case UpdateManager::DownloadInProgress:
            mPanel.SetProgress(DownloadProgress(product));
            break;
        case UpdateManager::DownloadFailed:
        case UpdateManager::Error:
            if (mInstallLaunched) {
                mPanel.SetMessage(kInstallFailed);
                mPanel.ShowManualInstall(true);
            } else {
                mCloseRequested = true;
            }
            break;
        case UpdateManager::InstallInProgress: {
            double const progress = product.installer.GetProgress();
            if (progress >= 0.0) {
                mPanel.SetProgress(progress);
            }
            break;
        }
        default:
            break;
        }
    }

    if (mCloseRequested) {
        closeButtonPressed();
    }
}

void UpdaterWindow::LaunchManualInstall()
{
    // Update refreshes the product first; false asks for the non-silent install.
    mUpdateManager.Update(mProductSku);
    if (mUpdateManager.LaunchInstall(mProductSku, false)) {
        setAlwaysOnTop(false);
    }
}

} // namespace Corvane::Updater
