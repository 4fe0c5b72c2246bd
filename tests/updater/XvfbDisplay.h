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

// Starts `arguments` (the program is looked up in PATH) with the environment plus
// `extraEnvironment` (NAME=value entries that replace inherited ones), standard output and
// error sent to the given descriptors (-1: inherited). The child gets SIGTERM when this
// process ends, even abruptly, so that nothing a crashed test started stays behind.
// Returns the child's id, or -1 when it could not be made; a program that cannot be run
// ends the child with 127.
pid_t SpawnTiedChild(std::vector<std::string> const& arguments, std::vector<std::string> const& extraEnvironment,
                     int outputFd, int errorFd);

// The folder for screenshots of window tests: $UPDATER_SCREENSHOT_DIR, or "screenshots"
// in the build folder; never inside the source tree. Created when missing.
boost::filesystem::path ScreenshotFolder();

} // namespace Corvane::Testing
