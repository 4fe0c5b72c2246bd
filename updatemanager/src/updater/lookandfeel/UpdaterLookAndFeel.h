#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Updater {

// The updater's look and feel: JUCE's V3 look with a flat, light-blue progress bar.
// Installed as JUCE's default by the application before the window exists and removed
// after the window is gone. JUCE message thread only.
class UpdaterLookAndFeel : public juce::LookAndFeel_V3
{
public:
    UpdaterLookAndFeel();
    ~UpdaterLookAndFeel() override;

    // A filled rectangle of width `width` x clamp(progress, 0, 1) over the bar's
    // background; NaN and negative values (JUCE's "unknown progress") draw an empty bar,
    // never an animation. `textToShow`, when given, is centred over the whole bar.
    void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                         juce::String const& textToShow) override;
};

} // namespace Corvane::Updater
