/*
 * Checks UpdaterPanel through its child components, reached by their index. The tests cover the
 * initial state of the message label, the progress bar and the two buttons, and the bounds given
 * to each child for a panel size. They also check that ShowManualInstall swaps the bar and the
 * buttons in both directions, and that each button runs only its own callback. The panel is built
 * with null callbacks wherever clicks are not tested, and one test shows that a click on a button
 * with an empty action does nothing.
 */
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "UpdaterPanel.h"

using Corvane::Updater::UpdaterPanel;

namespace {

// The panel's children in the order it adds them: label, bar, "Launch Installer", "Quit".
enum Child
{
    // Passed to getChildComponent, so these values hold only while the panel adds its children in
    // this order.
    kLabel = 0,
    kBar = 1,
    kLaunchInstaller = 2,
    kQuit = 3
};

class UpdaterPanelTest : public ::testing::Test
{
protected:
    // getChildComponent gives null for an index out of range, so the first test asserts that there
    // are four children before any of them is used.
    juce::Component& ChildOf(UpdaterPanel& panel, Child child) { return *panel.getChildComponent(child); }
    juce::Button& ButtonOf(UpdaterPanel& panel, Child child)
    {
        // A reference dynamic_cast throws std::bad_cast when the child is not a button, which
        // fails the test.
        return dynamic_cast<juce::Button&>(ChildOf(panel, child));
    }

    // JUCE's GUI must be initialised before any component exists; as a fixture member it is built
    // before each test body runs.
    juce::ScopedJuceInitialiser_GUI mJuce;
};

TEST_F(UpdaterPanelTest, StartsWithEmptyMessageVisibleBarAndHiddenButtons)
{
    UpdaterPanel panel("main", nullptr, nullptr);
    ASSERT_EQ(panel.getNumChildComponents(), 4);
    EXPECT_EQ(panel.getName(), "main");

    auto& label = dynamic_cast<juce::Label&>(ChildOf(panel, kLabel));
    EXPECT_EQ(label.getName(), "message");
    EXPECT_TRUE(label.getText().isEmpty());
    EXPECT_EQ(label.getJustificationType(), juce::Justification(juce::Justification::centred));
    EXPECT_TRUE(label.isVisible());
    EXPECT_NE(dynamic_cast<juce::ProgressBar*>(&ChildOf(panel, kBar)), nullptr);
    EXPECT_TRUE(ChildOf(panel, kBar).isVisible());
    EXPECT_EQ(ButtonOf(panel, kLaunchInstaller).getButtonText(), "Launch Installer");
    EXPECT_EQ(ButtonOf(panel, kQuit).getButtonText(), "Quit");
    EXPECT_FALSE(ButtonOf(panel, kLaunchInstaller).isVisible());
    EXPECT_FALSE(ButtonOf(panel, kQuit).isVisible());

    // The text holds a two-byte UTF-8 character, and the label must give back the same bytes.
    panel.SetMessage("Mise \xc3\xa0 jour");
    EXPECT_EQ(label.getText().toStdString(), "Mise \xc3\xa0 jour") << "the message is read as UTF-8";
}

struct LayoutCase
{
    int width;
    int height;
    juce::Rectangle<int> label, bar, launchInstaller, quit;
};

TEST_F(UpdaterPanelTest, LaysOutChildrenForTheWindowSizeAndASmallOne)
{
    // The expected bounds follow integer formulas. The label is (0, 0, w, h/2). The bar has height
    // b = min(30, h/2) and is placed at (10, 3h/4 - b, w - 20, b). Both buttons are 110 by 24 at y
    // = 3h/4 - 24, with x = w/4 - 55 for "Launch Installer" and x = 3w/4 - 55 for "Quit". Worked
    // example for 101 x 57: b = 28, 3*57/4 = 42, so the bar is at y 14 and the buttons at y 18,
    // with 101/4 - 55 = -30 and 303/4 - 55 = 20.
    LayoutCase const cases[] = {
        // The window's panel: the bar height is capped at 30.
        {300, 100, {0, 0, 300, 50}, {10, 45, 280, 30}, {20, 51, 110, 24}, {170, 51, 110, 24}},
        // A short panel: the bar takes half the height, a negative x stays negative.
        {200, 40, {0, 0, 200, 20}, {10, 10, 180, 20}, {-5, 6, 110, 24}, {95, 6, 110, 24}},
        // Odd sizes: every division truncates, 3h/4 is (3*h)/4.
        {101, 57, {0, 0, 101, 28}, {10, 14, 81, 28}, {-30, 18, 110, 24}, {20, 18, 110, 24}},
    };
    for (LayoutCase const& c : cases) {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        UpdaterPanel panel("main", nullptr, nullptr);
        // setBounds changes the size and so lays out the children, which is why their bounds can
        // be read right after it.
        panel.setBounds(0, 0, c.width, c.height);
        EXPECT_EQ(ChildOf(panel, kLabel).getBounds(), c.label);
        EXPECT_EQ(ChildOf(panel, kBar).getBounds(), c.bar);
        EXPECT_EQ(ChildOf(panel, kLaunchInstaller).getBounds(), c.launchInstaller);
        EXPECT_EQ(ChildOf(panel, kQuit).getBounds(), c.quit);
    }
}

TEST_F(UpdaterPanelTest, ShowManualInstallSwapsBarAndButtonsBothWays)
{
    UpdaterPanel panel("main", nullptr, nullptr);
    panel.ShowManualInstall(true);
    EXPECT_FALSE(ChildOf(panel, kBar).isVisible());
    EXPECT_TRUE(ChildOf(panel, kLaunchInstaller).isVisible());
    EXPECT_TRUE(ChildOf(panel, kQuit).isVisible());

    panel.ShowManualInstall(false);
    EXPECT_TRUE(ChildOf(panel, kBar).isVisible());
    EXPECT_FALSE(ChildOf(panel, kLaunchInstaller).isVisible());
    EXPECT_FALSE(ChildOf(panel, kQuit).isVisible());
}

TEST_F(UpdaterPanelTest, EachButtonCallsItsOwnAction)
{
    int launches = 0;
    int quits = 0;
    UpdaterPanel panel(
        "main", [&] { ++launches; }, [&] { ++quits; });
    // buttonClicked is called directly rather than simulating a mouse click, so no message loop is
    // needed.
    panel.buttonClicked(&ButtonOf(panel, kLaunchInstaller));
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(quits, 0);
    panel.buttonClicked(&ButtonOf(panel, kQuit));
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(quits, 1);

    // A button outside the panel is ignored even though it has the same text, so the panel tells
    // its buttons apart by which object they are, not by their text.
    juce::TextButton stranger("Quit");
    panel.buttonClicked(&stranger);
    EXPECT_EQ(quits, 1) << "only the panel's own buttons act, whatever their text";
}

TEST_F(UpdaterPanelTest, ClickWithEmptyActionDoesNothing)
{
    // One action is nullptr and the other an empty std::function. The test passes only by reaching
    // SUCCEED, so neither click may throw, std::bad_function_call included.
    UpdaterPanel panel("main", nullptr, std::function<void()>());
    panel.buttonClicked(&ButtonOf(panel, kLaunchInstaller));
    panel.buttonClicked(&ButtonOf(panel, kQuit));
    SUCCEED();
}

} // namespace
