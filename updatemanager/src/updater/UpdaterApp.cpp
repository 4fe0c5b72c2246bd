/*
 * Connects JUCE's application lifecycle to the updater. initialise puts the SKU and relaunch words
 * into the static command line, installs the look and feel, then builds and starts the window.
 * shutdown copies the window's relaunch flag into the static before destroying the window, so main
 * can still read both after JUCE's loop ends.
 */
#include "UpdaterApp.h"

#include "CommandLine.h"

namespace Corvane::Updater {

bool JUCEUpdaterApplication::sShouldRelaunch = false;
std::vector<std::string> JUCEUpdaterApplication::sRelaunchCommandLine;

JUCEUpdaterApplication::JUCEUpdaterApplication() = default;

JUCEUpdaterApplication::~JUCEUpdaterApplication()
{
    mLookAndFeel.reset();
    mMainWindow.reset();
}

juce::String const JUCEUpdaterApplication::getApplicationName()
{
    return "Updater";
}

juce::String const JUCEUpdaterApplication::getApplicationVersion()
{
    return "1.0.0.393";
}

bool JUCEUpdaterApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void JUCEUpdaterApplication::initialise(juce::String const& /*commandLine*/)
{
    // A bad line exits here, before any look and feel or window exists.
    std::string const sku = ParseCommandLine(getCommandLineParameterArray(), sRelaunchCommandLine);

    mLookAndFeel = std::make_unique<UpdaterLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel(mLookAndFeel.get());

    mMainWindow = std::make_unique<UpdaterWindow>(sku);
    mMainWindow->Init();
}

void JUCEUpdaterApplication::shutdown()
{
    if (mMainWindow) {
        // Read before the reset: the flag lives in the window and is lost with it.
        sShouldRelaunch = mMainWindow->ShouldRelaunch();
        mMainWindow.reset();
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void JUCEUpdaterApplication::anotherInstanceStarted(juce::String const& /*commandLine*/) {}

} // namespace Corvane::Updater
