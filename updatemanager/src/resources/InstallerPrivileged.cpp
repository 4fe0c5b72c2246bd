#include "Installer.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "IPCClient.h"
#include "IPCCommon.h"
#include "PrivilegedHelper.h"
#include "Settings.h"
#include "UpdateManagerLog.h"

extern char** environ;

namespace Corvane::UpdateManager {

namespace {

char const* const kHelperName = "UpdaterHelper";
char const* const kClientName = "updater";
char const* const kRunPrefix = "run ";
int const kAttempts = 5;
auto const kAttemptPause = std::chrono::milliseconds(100);

// The helper runs the command through a shell, so the package path must reach the installer
// as exactly one word whatever it holds (blanks, quotes, '$', ';'): single quotes stop every
// expansion, and a quote inside is closed, escaped and reopened.
std::string ShellWord(std::string const& text)
{
    std::string word = "'";
    for (char const c : text) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word += c;
        }
    }
    word += "'";
    return word;
}

// The installer's own path is a setting; it is left bare when it needs no quoting so that the
// command text is the plain one on a shipped system.
std::string ProgramWord(std::string const& path)
{
    for (char const c : path) {
        bool const plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || std::strchr("/._-+", c) != nullptr;
        if (!plain) {
            return ShellWord(path);
        }
    }
    return path;
}

} // namespace

bool Installer::OpenInstaller(std::string const& package, bool silent)
{
    UM_LOG(install, info) << "Open installer " << package;
    if (silent) {
        std::string const command =
            ProgramWord(Platform::Settings::InstallerPath()) + " -verboseR -target / -pkg " + ShellWord(package);
        return ExecuteWithPriviledges(command);
    }

    std::string const open = Platform::Settings::OpenPath();
    std::vector<std::string> arguments{open, "-W", package};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int const spawned = posix_spawn(&pid, open.c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) {
        // Nothing was shown to the user, so the install cannot be taken as done.
        UM_LOG(install, error) << "Could not start " << open << " (" << std::strerror(spawned) << ")";
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A hand-started install counts as done once the installer application was closed,
    // whatever it reports.
    return true;
}

bool Installer::ExecuteWithPriviledges(std::string const& command)
{
    if (!Platform::PrivilegedHelper::ObtainBlessRight()) {
        return false;
    }
    if (!Platform::PrivilegedHelper::Bless(IPC::kMacDomainName + kHelperName)) {
        return false;
    }
    IPC::IPCErrorCode result(IPC::UnknownError, "");
    std::string reply;
    {
        // No timeout: an install may take as long as it takes, and the answer must come
        // only after it has ended.
        IPC::IPCClient client(kClientName, kHelperName, 0, true);
        // Only transport failures are retried; any answer from the helper is final.
        for (int attempt = 0; attempt < kAttempts && result; ++attempt) {
            result = client.SyncSendWithReply(std::string(kRunPrefix) + command, reply);
            std::this_thread::sleep_for(kAttemptPause);
        }
    }
    return !result && reply == "ok";
}

} // namespace Corvane::UpdateManager
