/*
 * Restyles JUCE's progress bar for the updater. The constructor sets the bar's light-blue fill
 * colour. drawProgressBar replaces JUCE's drawing with a background fill, a clamped foreground
 * rectangle and optional centred text.
 */
#include "UpdaterLookAndFeel.h"

namespace Corvane::Updater {

UpdaterLookAndFeel::UpdaterLookAndFeel()
{
    setColour(juce::ProgressBar::foregroundColourId, juce::Colours::lightblue);
}

UpdaterLookAndFeel::~UpdaterLookAndFeel() = default;

void UpdaterLookAndFeel::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                         double progress, juce::String const& textToShow)
{
    juce::Colour const background = bar.findColour(juce::ProgressBar::backgroundColourId);
    juce::Colour const foreground = bar.findColour(juce::ProgressBar::foregroundColourId);

    g.fillAll(background);

    // NaN fails both comparisons, so it lands on 0 with the negative values.
    double clamped = 0.0;
    if (progress > 1.0) {
        clamped = 1.0;
    } else if (progress > 0.0) {
        clamped = progress;
    }
    g.setColour(foreground);
    // For width 280, progress 0.5 fills 140 pixels; the cast truncates, so 0.999 of 280 fills 279.
    g.fillRect(0, 0, static_cast<int>(width * clamped), height);

    if (textToShow.isNotEmpty()) {
        g.setColour(juce::Colour::contrasting(background, foreground));
        g.setFont(static_cast<float>(height) * 0.6f);
        g.drawText(textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

} // namespace Corvane::Updater
