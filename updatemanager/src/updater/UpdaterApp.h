#pragma once

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "UpdaterLookAndFeel.h"
#include "UpdaterWindow.h"

namespace Corvane::Updater {

// The updater's JUCE application: reads the command line, installs the look and feel
// and creates the one window, which drives the update and quits the application. After
// JUCE's loop has ended, main relaunches the product when sShouldRelaunch is set.
//
// Main thread (the JUCE message thread) only.
class JUCEUpdaterApplication : public juce::JUCEApplication
{
public:
    // Copied from the window's relaunch flag by shutdown(); read by main after the loop.
    static bool sShouldRelaunch;
    // The relaunch command, one double-quoted word per element; word 0 is the program.
    static std::vector<std::string> sRelaunchCommandLine;

    JUCEUpdaterApplication();
    // Deletes the look and feel, then the window (already gone after shutdown).
    ~JUCEUpdaterApplication() override;

    juce::String const getApplicationName() override;
    juce::String const getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    // Ignores `commandLine` and parses JUCE's parameter array; a bad line prints the usage
    // and ends the process with exit(1), as does a window that cannot start the update.
    void initialise(juce::String const& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(juce::String const& commandLine) override;

private:
    std::unique_ptr<UpdaterWindow> mMainWindow;
    std::unique_ptr<UpdaterLookAndFeel> mLookAndFeel;
};

} // namespace Corvane::Updater
