// Mounting, searching and unmounting the installer's disk image (operations of Installer
// and HasExtensionPredicate). Everything here runs on the install thread.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "HasExtensionPredicate.h"
#include "Installer.h"
#include "Settings.h"
#include "UpdateManagerLog.h"

extern char** environ;

namespace fs = boost::filesystem;

namespace Corvane::UpdateManager {

namespace {

constexpr char const* kToolLogName = "hdiutil.log";
// The code reported for a tool that could not be started at all.
constexpr int kNotStarted = -1;

// Runs `arguments` (arguments[0] is the program, looked up in PATH when it holds no "/")
// without a shell, so every argument reaches the tool unchanged whatever characters it
// holds, and waits for it. `standardOutput`, when not negative, becomes the tool's
// standard output. Returns the raw wait status (0 for success, 256 for an exit with 1),
// or kNotStarted.
int SpawnAndWait(std::vector<std::string> const& arguments, int standardOutput)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return kNotStarted;
    }
    if (standardOutput >= 0) {
        posix_spawn_file_actions_adddup2(&actions, standardOutput, STDOUT_FILENO);
    }
    std::vector<char*> argv;
    for (std::string const& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    int const spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        UM_LOG(install, error) << "Cannot start " << arguments[0] << ": " << std::strerror(spawned);
        return kNotStarted;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return kNotStarted;
        }
    }
    return status;
}

std::string CommandText(std::vector<std::string> const& arguments)
{
    std::string text;
    for (std::string const& argument : arguments) {
        if (!text.empty()) {
            text += ' ';
        }
        text += argument;
    }
    return text;
}

std::string ReadWholeFile(fs::path const& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    std::ostringstream content;
    if (in) {
        content << in.rdbuf();
    }
    return content.str();
}

// Whether `path` may name an entry of any kind, a dangling link included: true also when
// the query failed for another reason than a missing entry, so that nothing is created or
// run over an entry that could not be examined.
bool MayExist(fs::path const& path)
{
    boost::system::error_code ec;
    fs::file_status const status = fs::symlink_status(path, ec);
    return status.type() != fs::file_not_found;
}

} // namespace

HasExtensionPredicate::HasExtensionPredicate(std::string const& extension) : mExtension(extension) {}

bool HasExtensionPredicate::operator()(fs::directory_entry const& entry) const
{
    fs::path const& path = entry.path();
    boost::system::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return false;
    }
    std::string const text = path.string();
    std::string::size_type const dot = text.rfind('.');
    bool const result = dot != std::string::npos && text.compare(dot + 1, std::string::npos, mExtension) == 0;
    UM_LOG(install, info) << "the file " << text << (result ? " has " : " does not have ") << " the extension "
                          << mExtension;
    return result;
}

fs::path Installer::FindAvailableVolume(fs::path const& base)
{
    fs::path candidate = base;
    for (unsigned long n = 1; MayExist(candidate); ++n) {
        candidate = fs::path(base.string() + "-" + std::to_string(n));
    }
    return candidate;
}

bool Installer::MountVolume(fs::path const& image, fs::path const& mountPoint)
{
    fs::path const log = Log::GetLogDir() / kToolLogName;

    boost::system::error_code ec;
    if (!fs::is_regular_file(image, ec)) {
        UM_LOG(install, error) << image << " is not a valid file and cannot be mounted";
        return false;
    }
    UM_LOG(install, info) << "The installer file " << image.string() << " exists and is a file";

    if (MayExist(mountPoint)) {
        UM_LOG(install, error) << "The target directory " << mountPoint << " already exists ";
        return false;
    }
    UM_LOG(install, info) << "The mounted directory " << mountPoint.string() << " does not exists (ok)";

    fs::remove(log, ec);
    if (ec) {
        UM_LOG(install, warning) << "Cannot remove " << log << " (" << ec.message() << ")";
    }

    std::vector<std::string> const arguments{
        Platform::Settings::HdiutilPath(), "attach", "-verbose", image.string(), "-mountpoint", mountPoint.string()};
    UM_LOG(install, info) << "Run the command: " << CommandText(arguments);

    int const output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) {
        // The tool then writes to our own standard output, where its messages are not lost.
        UM_LOG(install, warning) << "Cannot write " << log << " (" << std::strerror(errno) << ")";
    }
    int const code = SpawnAndWait(arguments, output);
    if (output >= 0) {
        ::close(output);
    }

    UM_LOG(install, info) << "Returned " << code;
    UM_LOG(install, info) << "Output: " << ReadWholeFile(log);

    if (code != 0 || !fs::exists(mountPoint, ec)) {
        UM_LOG(install, error) << "Failed to mount " << mountPoint << " (returned " << code << ")";
        return false;
    }
    UM_LOG(install, info) << mountPoint << " has been succesfully mounted.";
    return true;
}

fs::path Installer::FindFileWithExtension(fs::path const& directory, std::string const& extension) const
{
    boost::system::error_code ec;
    if (!fs::exists(directory, ec)) {
        return fs::path();
    }
    HasExtensionPredicate const hasExtension(extension);
    fs::directory_iterator entry(directory, ec);
    for (; !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
        if (hasExtension(*entry)) {
            return entry->path();
        }
    }
    if (ec) {
        UM_LOG(install, warning) << "Cannot list " << directory << " (" << ec.message() << ")";
    }
    return fs::path();
}

void Installer::UnmountVolume(fs::path const& mountPoint)
{
    boost::system::error_code ec;
    if (!fs::exists(mountPoint, ec)) {
        UM_LOG(install, error) << "Cannot unmount " << mountPoint << " because the directory does not exist";
        return;
    }
    int const code = SpawnAndWait({Platform::Settings::UmountPath(), "-f", mountPoint.string()}, -1);
    if (code != 0 || MayExist(mountPoint)) {
        UM_LOG(install, error) << "Could not unmount " << mountPoint << " (returned " << code << ")";
        return;
    }
    UM_LOG(install, error) << mountPoint << " unmounted succesfully";
}

} // namespace Corvane::UpdateManager
