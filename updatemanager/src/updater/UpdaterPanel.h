#pragma once

#include <functional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Updater {

// The content of the updater window: one message line, a progress bar, and the
// "Launch Installer" / "Quit" buttons that take the bar's place after a failed install.
//
// JUCE message thread only. The progress bar reads mProgress on its own refresh timer,
// so SetProgress is a plain store.
class UpdaterPanel : public juce::Component, public juce::Button::Listener
{
public:
    // Either function may be empty; a click on its button then does nothing.
    UpdaterPanel(juce::String const& name, std::function<void()> onLaunchInstaller, std::function<void()> onQuit);
    ~UpdaterPanel() override;
    UpdaterPanel(UpdaterPanel const&) = delete;
    UpdaterPanel& operator=(UpdaterPanel const&) = delete;

    // `message` is UTF-8; the label repaints asynchronously.
    void SetMessage(std::string const& message);
    // 0..1 fills the bar; outside that range the bar is drawn empty and shows no text.
    void SetProgress(double progress);
    // The value last given to SetProgress (0 at construction).
    double GetProgress() const { return mProgress; }
    // true: the two buttons in place of the bar; false: the bar, buttons hidden.
    void ShowManualInstall(bool show);

    void resized() override;
    void buttonClicked(juce::Button* button) override;

private:
    double mProgress = 0.0;
    juce::Label mMessageLabel{"message", ""};
    juce::ProgressBar mProgressBar{mProgress};
    juce::TextButton mLaunchInstallerButton{"Launch Installer", ""};
    juce::TextButton mQuitButton{"Quit", ""};
    std::function<void()> mOnLaunchInstaller;
    std::function<void()> mOnQuit;
};

} // namespace Corvane::Updater
