/*
 * Draws the updater's progress bar with UpdaterLookAndFeel into off-screen ARGB images and
 * inspects pixels to check the colours, how much of the width a progress value fills and where the
 * optional text goes. The fixture attaches the look-and-feel to a real ProgressBar for the
 * fixture's lifetime, because the drawing reads the bar's own colours. Draw paints one frame
 * straight through drawProgressBar, and FilledColumns scans the middle row of that frame.
 */
#include <algorithm>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "UpdaterLookAndFeel.h"

using Corvane::Updater::UpdaterLookAndFeel;

namespace {

// A width of 100 makes a fraction map to whole columns: 0.5 of 100 is exactly 50.
constexpr int kWidth = 100;
constexpr int kHeight = 20;

class UpdaterLookAndFeelTest : public ::testing::Test
{
protected:
    UpdaterLookAndFeelTest() { mBar.setLookAndFeel(&mLookAndFeel); }
    ~UpdaterLookAndFeelTest() override { mBar.setLookAndFeel(nullptr); }

    // Draws the bar into a fresh transparent image.
    juce::Image Draw(double progress, juce::String const& text = {}, int width = kWidth, int height = kHeight)
    {
        // The last argument clears the image to transparent, so each pixel that matches a colour
        // was painted by the draw call.
        juce::Image image(juce::Image::ARGB, width, height, true);
        juce::Graphics g(image);
        mLookAndFeel.drawProgressBar(g, mBar, width, height, progress, text);
        return image;
    }

    // Number of filled columns: pixels of the middle row in the foreground colour, and
    // checks that every other pixel of that row is the background.
    int FilledColumns(juce::Image const& image)
    {
        // Read from the bar rather than the look-and-feel, so a colour set on the bar itself is
        // the one expected.
        juce::Colour const background = mBar.findColour(juce::ProgressBar::backgroundColourId);
        int filled = 0;
        for (int x = 0; x < kWidth; ++x) {
            // Only the middle row is scanned, so the top and bottom edge rows of the bar play no
            // part.
            juce::Colour const pixel = image.getPixelAt(x, kHeight / 2);
            if (pixel == juce::Colours::lightblue) {
                // filled equals x only while every earlier column was filled, so this catches a
                // gap and a fill that starts away from the left edge.
                EXPECT_EQ(filled, x) << "the filled part starts at the left and has no gap";
                ++filled;
            } else {
                EXPECT_EQ(pixel, background) << "column " << x;
            }
        }
        return filled;
    }

    juce::ScopedJuceInitialiser_GUI mJuce;
    UpdaterLookAndFeel mLookAndFeel;
    // Declared before mBar, which is built with a reference to it; the tests pass their progress
    // straight to drawProgressBar, so this value stays 0.
    double mValue = 0.0;
    juce::ProgressBar mBar{mValue};
};

TEST_F(UpdaterLookAndFeelTest, BarForegroundIsLightBlueAndOtherColoursAreV3s)
{
    juce::LookAndFeel_V3 v3;
    // The foreground is compared as a raw ARGB value, not as a named colour.
    EXPECT_EQ(mLookAndFeel.findColour(juce::ProgressBar::foregroundColourId).getARGB(), 0xFFADD8E6u);
    EXPECT_EQ(mLookAndFeel.findColour(juce::ProgressBar::backgroundColourId),
              v3.findColour(juce::ProgressBar::backgroundColourId));
    EXPECT_EQ(mLookAndFeel.findColour(juce::TextButton::buttonColourId),
              v3.findColour(juce::TextButton::buttonColourId));
}

TEST_F(UpdaterLookAndFeelTest, FillsTheClampedFractionOfTheWidth)
{
    struct Case
    {
        double progress;
        int columns;
        char const* rule;
    };
    // 0.257 of 100 columns is 25.7 and 25 are expected, so the width is truncated, not rounded.
    // The values -1, NaN and minus infinity all give an empty bar rather than an animated one.
    Case const cases[] = {
        {0.5, 50, "a half fills half the width"},
        {0.257, 25, "the filled width is truncated"},
        {1.0, kWidth, "complete fills everything"},
        {1.5, kWidth, "above 1 is clamped to a full bar"},
        {0.0, 0, "zero is empty"},
        {-1.0, 0, "the unknown-progress value draws an empty bar, not an animation"},
        {std::numeric_limits<double>::quiet_NaN(), 0, "NaN draws an empty bar"},
        {-std::numeric_limits<double>::infinity(), 0, "minus infinity draws an empty bar"},
    };
    for (Case const& c : cases) {
        // The trace also labels failures raised inside FilledColumns' own expectations with the
        // case's rule.
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(FilledColumns(Draw(c.progress)), c.columns);
    }
}

TEST_F(UpdaterLookAndFeelTest, FollowsTheBarsOwnColours)
{
    mBar.setColour(juce::ProgressBar::backgroundColourId, juce::Colours::black);
    mBar.setColour(juce::ProgressBar::foregroundColourId, juce::Colours::red);
    juce::Image const image = Draw(0.5);
    // At 0.5, column 10 lies in the filled left half and column 90 in the empty right half; row 5
    // is inside the bar's height of 20.
    EXPECT_EQ(image.getPixelAt(10, 5), juce::Colours::red);
    EXPECT_EQ(image.getPixelAt(90, 5), juce::Colours::black);
}

TEST_F(UpdaterLookAndFeelTest, DrawsTheTextInTheContrastingColourOnlyWhenGiven)
{
    // Tall enough for glyph strokes wider than their anti-aliased edges.
    int const width = 200;
    // With this height, some text pixels are solid and match the exact text colour, not only
    // anti-aliased edge pixels.
    int const height = 80;
    juce::Colour const background = mBar.findColour(juce::ProgressBar::backgroundColourId);
    // The expected text colour contrasts with both the background and the fill, and only pixels of
    // exactly this colour count as text.
    juce::Colour const textColour = juce::Colour::contrasting(background, juce::Colours::lightblue);
    struct Count
    {
        int text = 0;
        // left starts at the width and right at -1, so the first text pixel found sets both
        // bounds.
        int left = width;
        int right = -1;
    };
    auto countText = [&](juce::Image const& image) {
        Count count;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (image.getPixelAt(x, y) == textColour) {
                    ++count.text;
                    count.left = std::min(count.left, x);
                    count.right = std::max(count.right, x);
                }
            }
        }
        return count;
    };
    // Without text no pixel may have the text colour, which also shows the bar's own colours never
    // equal it.
    EXPECT_EQ(countText(Draw(0.5, {}, width, height)).text, 0);
    Count const withText = countText(Draw(0.5, "50%", width, height));
    ASSERT_GT(withText.text, 0) << "the text is drawn in the contrasting colour";
    // The integer midpoint of the leftmost and rightmost text columns must lie within 10 pixels of
    // column 100, the middle of the 200-pixel image.
    EXPECT_LT(std::abs((withText.left + withText.right) / 2 - width / 2), 10) << "the text is centred";
}

} // namespace
