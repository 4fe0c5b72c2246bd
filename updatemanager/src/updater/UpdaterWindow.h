#pragma once

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "UpdateManager.h"
#include "UpdateManagerEvent.h"
#include "UpdaterPanel.h"
#include "eventsystem.h"

namespace Corvane::Updater {

// The updater's only window, and the driver of the whole update: it owns the update
// manager, starts the product's download in Init, polls the manager every 50 ms, shows
// each status on its panel, asks for the install once the installer is available, and
// quits the application when the update has ended.
//
// JUCE message thread only: the timer, notify (raised synchronously from the manager
// calls this window makes), the panel's buttons and JUCE's callbacks. Every manager call
// blocks this thread while it runs, the HTTP query of Update included.
class UpdaterWindow : public juce::DocumentWindow,
                      public IEventListener<UpdateManager::ProductChangedEvent>,
                      public juce::Timer
{
public:
    // Builds the window on the desktop, not yet visible, and the update manager on the
    // configured resource server. Throws what the manager's constructor throws (a log
    // folder that cannot be created).
    explicit UpdaterWindow(std::string const& sku);
    // Stops the timer and leaves the manager's listeners; the manager's destruction then
    // ends the install thread and every download.
    ~UpdaterWindow() override;
    UpdaterWindow(UpdaterWindow const&) = delete;
    UpdaterWindow& operator=(UpdaterWindow const&) = delete;

    // Asks the JUCE application to quit; takes effect when the message loop next runs.
    void closeButtonPressed() override;

    // Queries the product, forces its download to start afresh, shows the window and
    // starts the 50 ms poll. Ends the process with code 1, before the window is visible,
    // when the product is unknown to the server (status 0), outside the supported OS
    // range (10), in error (11), or when the download cannot start.
    virtual void Init();
    // Stops the poll and leaves the manager's listeners. The destructor does the same.
    virtual void Terminate();

    // Turns the status of the window's product into message, progress and actions.
    void notify(UpdateManager::ProductChangedEvent const& event) override;
    // The 50 ms poll.
    void timerCallback() override;

    // The "Launch Installer" action: refreshes the product and asks for a non-silent
    // install; when accepted the window stops being always on top, so the installer's
    // own windows can come to the front.
    void LaunchManualInstall();

    // Set once the product's install has completed: the application relaunches it.
    bool ShouldRelaunch() const { return mShouldRelaunch; }

protected:
    // For tests that drive the window through its own manager and read its panel.
    UpdateManager::UpdateManager& GetUpdateManager() { return mUpdateManager; }
    UpdaterPanel& GetPanel() { return mPanel; }

private:
    UpdaterPanel mPanel;
    UpdateManager::UpdateManager mUpdateManager;
    bool mCloseRequested = false;
    std::string mProductSku;
    bool mShouldRelaunch = false;
    bool mInstallLaunched = false;
};

} // namespace Corvane::Updater
