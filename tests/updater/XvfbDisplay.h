#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace Corvane::Testing {

// A private X display for window tests: Xvfb on a display number the server picks
// itself, with the openbox window manager on it (JUCE windows need one for their title
// bar and always-on-top, and die of an X error on a bare server). The constructor returns
// once the window manager has announced itself and throws std::runtime_error when either
// program cannot start; the destructor stops both.
class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(XvfbDisplay const&) = delete;
    XvfbDisplay& operator=(XvfbDisplay const&) = delete;

    // ":<number>", for DISPLAY.
    std::string const& Name() const { return mName; }

    // Saves the whole screen as a PNG; false when the capture failed.
    bool Screenshot(boost::filesystem::path const& file) const;

    // The titles of the windows the window manager manages now (mapped top-level windows).
    std::vector<std::string> WindowTitles() const;

private:
    void Stop();

    pid_t mServer = -1;
    pid_t mWindowManager = -1;
    std::string mName;
};

// The folder for screenshots of window tests: $UPDATER_SCREENSHOT_DIR, or "screenshots"
// in the build folder; never inside the source tree. Created when missing.
boost::filesystem::path ScreenshotFolder();

} // namespace Corvane::Testing
