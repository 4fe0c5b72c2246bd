#include "PrivilegedHelper.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "MessageSocket.h"
#include "Settings.h"

extern char** environ;

namespace Corvane::Platform::PrivilegedHelper {

bool ObtainBlessRight()
{
    return Settings::AuthorizationGranted();
}

bool Bless(std::string const& label)
{
    if (MessageSocket::IsServed(MessageSocket::PathOf(label))) {
        return true;
    }
    // The helper's first process exits only once its socket is listening (or it failed);
    // the serving process lives on detached, as a launchd job would.
    std::string program = Settings::HelperProgramPath();
    std::string daemon = "--daemon";
    char* argv[] = {program.data(), daemon.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace Corvane::Platform::PrivilegedHelper
