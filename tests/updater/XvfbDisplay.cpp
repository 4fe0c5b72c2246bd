/*
 * Starts a private Xvfb server and an openbox window manager as children tied to this process,
 * then lets tests capture the screen and read window titles. The constructor starts Xvfb with
 * -displayfd, so the server picks its own display number and reports it through a pipe. It then
 * starts openbox on that display and polls the root window until openbox announces itself; any
 * failure stops what was started and throws. Stop ends the window manager before the server, and
 * Screenshot and WindowTitles both work on the display name the constructor stored.
 */
#include "XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

// Read by SpawnTiedChild to copy this process's environment into the child's.
extern char** environ;

namespace Corvane::Testing {

pid_t SpawnTiedChild(std::vector<std::string> const& arguments, std::vector<std::string> const& extraEnvironment,
                     int outputFd, int errorFd)
{
    // An inherited variable is dropped when an extra entry has the same name, so the extra value
    // wins: "DISPLAY=:3" removes an inherited "DISPLAY=:0" because both start with "DISPLAY=".
    std::vector<std::string> environmentCopy;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string const variable = *entry;
        bool const replaced =
            std::any_of(extraEnvironment.begin(), extraEnvironment.end(), [&](std::string const& extra) {
                return variable.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
            });
        if (!replaced) {
            environmentCopy.push_back(variable);
        }
    }
    environmentCopy.insert(environmentCopy.end(), extraEnvironment.begin(), extraEnvironment.end());
    // Both vectors are built before fork so that the child only needs async-signal-safe calls;
    // their pointers refer to environmentCopy and arguments, which the child has in its copy of
    // memory.
    std::vector<char*> envp;
    for (std::string& entry : environmentCopy) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string const& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // Taken before fork: if the parent dies before prctl takes effect, getppid no longer matches
    // and the child exits instead of running on orphaned.
    pid_t const parent = getpid();
    pid_t const pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) {
            _exit(127);
        }
        // A negative descriptor leaves the inherited stream in place.
        if (outputFd >= 0) {
            dup2(outputFd, STDOUT_FILENO);
        }
        if (errorFd >= 0) {
            dup2(errorFd, STDERR_FILENO);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // -1 when fork failed; the caller cannot tell an exec failure here, since that only shows as
    // exit status 127.
    return pid;
}

namespace {

// /dev/null for writing, closed with the object.
struct NullOutput
{
    NullOutput() : fd(open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~NullOutput()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    NullOutput(NullOutput const&) = delete;
    NullOutput& operator=(NullOutput const&) = delete;
    int const fd;
};

// Sends SIGTERM and polls up to 100 times, 20 ms apart (about 2 seconds), then falls back to
// SIGKILL and a blocking wait. Resetting pid to -1 makes a later call do nothing, as when the
// constructor's Stop is followed by the destructor's.
void Terminate(pid_t& pid)
{
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
}

// Returning 0 lets Xlib carry on after an error for a vanished window.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// openbox announces itself with the _NET_SUPPORTING_WM_CHECK property of the root window.
bool WindowManagerRunning(std::string const& display)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return false;
    }
    bool running = false;
    // With only_if_exists set, an atom no client has created yet comes back as None, and openbox
    // counts as not running.
    Atom const check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", True);
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False, XA_WINDOW, &type, &format,
                               &count, &remaining, &data)
            == Success) {
            // Running only when the property holds exactly one window id.
            running = count == 1;
            if (data != nullptr) {
                XFree(data);
            }
        }
    }
    XCloseDisplay(connection);
    return running;
}

} // namespace

XvfbDisplay::XvfbDisplay()
{
    int displayPipe[2];
    if (pipe(displayPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The read end is close-on-exec so no child inherits it; the write end stays inheritable
    // because Xvfb is told its descriptor number.
    fcntl(displayPipe[0], F_SETFD, FD_CLOEXEC);
    NullOutput const null;
    mServer = SpawnTiedChild({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0", "640x480x24",
                              "-noreset", "-nolisten", "tcp"},
                             {}, -1, null.fd);
    // Closing the parent's write end lets read return 0 when Xvfb exits without writing, which
    // ends the wait early.
    close(displayPipe[1]);
    if (mServer < 0) {
        close(displayPipe[0]);
        throw std::runtime_error("cannot start Xvfb (is the xvfb package installed?)");
    }

    // Xvfb writes the display number it took once it accepts connections.
    std::string number;
    pollfd waiting{displayPipe[0], POLLIN, 0};
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for a newline for at most 20 seconds, re-checking the deadline every 200 ms poll; Xvfb
    // writing "7\n" gives the name ":7".
    while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
        if (poll(&waiting, 1, 200) > 0) {
            char buffer[16];
            ssize_t const n = read(displayPipe[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(displayPipe[0]);
    if (number.find('\n') == std::string::npos) {
        Stop();
        throw std::runtime_error("Xvfb did not report a display number (is the xvfb package installed?)");
    }
    mName = ":" + number.substr(0, number.find('\n'));

    // openbox's standard error goes to this temporary file so that a failure message can quote it;
    // if mkstemp fails, errorsFd is -1 and openbox keeps the inherited stream.
    char errorsName[] = "/tmp/openbox-errors-XXXXXX";
    int const errorsFd = mkstemp(errorsName);
    mWindowManager = SpawnTiedChild({"openbox"}, {"DISPLAY=" + mName}, null.fd, errorsFd);
    if (errorsFd >= 0) {
        close(errorsFd);
    }
    // Reads the file and then unlinks it, so each path that calls it also removes the file.
    auto const openboxErrors = [&] {
        std::ifstream stream(errorsName);
        std::string const text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        unlink(errorsName);
        return text;
    };
    if (mWindowManager < 0) {
        Stop();
        throw std::runtime_error("cannot start openbox (is the openbox package installed?)");
    }
    auto const wmDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!WindowManagerRunning(mName)) {
        int status = 0;
        // A successful waitpid reaps openbox; mWindowManager is then set to -1 so that Stop does
        // not signal a reaped id.
        bool const ended = waitpid(mWindowManager, &status, WNOHANG) == mWindowManager;
        if (ended || std::chrono::steady_clock::now() > wmDeadline) {
            if (ended) {
                mWindowManager = -1;
            }
            Stop();
            std::string const how = !ended ? ""
                                    : WIFSIGNALED(status)
                                        ? " (ended by signal " + std::to_string(WTERMSIG(status)) + ")"
                                        : " (ended with " + std::to_string(WEXITSTATUS(status)) + ")";
            throw std::runtime_error("openbox did not start on " + mName + how
                                     + " (is the openbox package installed?): " + openboxErrors());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Called only to delete the temporary file.
    openboxErrors();
}

XvfbDisplay::~XvfbDisplay()
{
    Stop();
}

void XvfbDisplay::Stop()
{
    // The window manager goes first, while the server it is connected to still runs.
    Terminate(mWindowManager);
    Terminate(mServer);
}

bool XvfbDisplay::Screenshot(boost::filesystem::path const& file) const
{
    NullOutput const null;
    // The import program captures the root window; its standard error is discarded.
    pid_t const pid = SpawnTiedChild({"import", "-display", mName, "-window", "root", file.string()}, {}, -1, null.fd);
    if (pid < 0) {
        return false;
    }
    int status = 0;
    // Waits again when interrupted by a signal.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Success needs exit status 0 and the file actually present.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && boost::filesystem::exists(file);
}

std::vector<std::string> XvfbDisplay::WindowTitles() const
{
    std::vector<std::string> titles;
    Display* connection = XOpenDisplay(mName.c_str());
    if (connection == nullptr) {
        return titles;
    }
    // A window may go away between the list and the query of its name; Xlib's default
    // handler would end this process for that.
    XErrorHandler const previousHandler = XSetErrorHandler(IgnoreXError);
    // With only_if_exists False, missing atoms are created instead of returning None.
    Atom const clientList = XInternAtom(connection, "_NET_CLIENT_LIST", False);
    Atom const netName = XInternAtom(connection, "_NET_WM_NAME", False);
    Atom const utf8 = XInternAtom(connection, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Asks for at most 1024 longs, so only the first 1024 managed windows are listed.
    if (XGetWindowProperty(connection, DefaultRootWindow(connection), clientList, 0, 1024, False, XA_WINDOW, &type,
                           &format, &count, &remaining, &data)
            == Success
        && data != nullptr) {
        auto const* windows = reinterpret_cast<Window const*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            unsigned char* name = nullptr;
            unsigned long length = 0;
            if (XGetWindowProperty(connection, windows[i], netName, 0, 1024, False, utf8, &type, &format, &length,
                                   &remaining, &name)
                    == Success
                && name != nullptr) {
                // length counts 8-bit items, so the title is built from that length rather than
                // from a terminator.
                titles.emplace_back(reinterpret_cast<char const*>(name), length);
                XFree(name);
            } else {
                // JUCE names its windows through WM_NAME only (in UTF-8).
                XTextProperty property{};
                if (XGetWMName(connection, windows[i], &property) != 0 && property.value != nullptr) {
                    titles.emplace_back(reinterpret_cast<char const*>(property.value), property.nitems);
                    XFree(property.value);
                } else {
                    // An empty title keeps exactly one entry per listed window.
                    titles.emplace_back();
                }
            }
        }
        XFree(data);
    }
    XCloseDisplay(connection);
    // The handler is restored only after the connection is closed, so errors still pending at
    // close are ignored too.
    XSetErrorHandler(previousHandler);
    return titles;
}

boost::filesystem::path ScreenshotFolder()
{
    // An empty variable counts as unset.
    char const* chosen = std::getenv("UPDATER_SCREENSHOT_DIR");
    boost::filesystem::path folder = chosen != nullptr && *chosen != '\0'
                                         ? boost::filesystem::path(chosen)
                                         : boost::filesystem::path(UPDATER_BUILD_DIR) / "screenshots";
    boost::filesystem::create_directories(folder);
    return folder;
}

} // namespace Corvane::Testing
