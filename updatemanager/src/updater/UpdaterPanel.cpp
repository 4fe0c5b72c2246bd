/*
 * Lays out the updater's panel and passes its clicks on. The label and progress bar are shown from
 * the start, while the two buttons are added hidden until ShowManualInstall swaps them in for the
 * bar. Clicks come back through the Button::Listener hook and reach the callbacks the owner passed
 * in.
 */
#include "UpdaterPanel.h"

namespace Corvane::Updater {

UpdaterPanel::UpdaterPanel(juce::String const& name, std::function<void()> onLaunchInstaller,
                           std::function<void()> onQuit)
    : juce::Component(name), mOnLaunchInstaller(std::move(onLaunchInstaller)), mOnQuit(std::move(onQuit))
{
    mMessageLabel.setJustificationType(juce::Justification::centred);
    mLaunchInstallerButton.addListener(this);
    mQuitButton.addListener(this);
    addAndMakeVisible(mMessageLabel);
    addAndMakeVisible(mProgressBar);
    addChildComponent(mLaunchInstallerButton);
    addChildComponent(mQuitButton);
}

UpdaterPanel::~UpdaterPanel()
{
    // The panel stops listening before its member buttons are destroyed.
    mLaunchInstallerButton.removeListener(this);
    mQuitButton.removeListener(this);
}

void UpdaterPanel::SetMessage(std::string const& message)
{
    mMessageLabel.setText(juce::String::fromUTF8(message.c_str()), juce::sendNotificationAsync);
}

void UpdaterPanel::SetProgress(double progress)
{
    mProgress = progress;
}

void UpdaterPanel::ShowManualInstall(bool show)
{
    mProgressBar.setVisible(!show);
    mLaunchInstallerButton.setVisible(show);
    mQuitButton.setVisible(show);
}

void UpdaterPanel::resized()
{
    int const w = getWidth();
    int const h = getHeight();
    // For the 300x100 size the window gives, lowerMiddle is 75 and barHeight is min(50, 30) = 30,
    // so the label covers y 0..50 and the bar y 45..75. The 110x24 buttons span x 20..130 and
    // 170..280 at y 51..75.
    int const lowerMiddle = (3 * h) / 4;
    int const barHeight = h / 2 <= 30 ? h / 2 : 30;
    mMessageLabel.setBounds(0, 0, w, h / 2);
    mProgressBar.setBounds(10, lowerMiddle - barHeight, w - 20, barHeight);
    mLaunchInstallerButton.setBounds(w / 4 - 55, lowerMiddle - 24, 110, 24);
    mQuitButton.setBounds((3 * w) / 4 - 55, lowerMiddle - 24, 110, 24);
}

void UpdaterPanel::buttonClicked(juce::Button* button)
{
    if (button == &mLaunchInstallerButton) {
        if (mOnLaunchInstaller) {
            mOnLaunchInstaller();
        }
    } else if (button == &mQuitButton) {
        if (mOnQuit) {
            mOnQuit();
        }
    }
}

} // namespace Corvane::Updater
