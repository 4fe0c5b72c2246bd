// Stand-in for the macOS `open`: `open [-W] FILE...` hands each file to the program named
// by CORVANE_UPDATER_OPEN_WITH and, with -W, returns only when that program has ended. With
// no such program it opens nothing and returns at once, as when the user quits the opened
// application straight away.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Settings.h"

extern char** environ;

namespace {

int Usage()
{
    std::fprintf(stderr, "Usage: open [-W] FILE...\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    bool wait = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        if (argument == "-W") {
            wait = true;
        } else if (!argument.empty() && argument[0] == '-') {
            return Usage();
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        return Usage();
    }
    for (std::string const& file : files) {
        struct stat info;
        if (stat(file.c_str(), &info) != 0) {
            std::fprintf(stderr, "The file %s does not exist.\n", file.c_str());
            return 1;
        }
    }

    std::string const program = Corvane::Platform::Settings::OpenWithPath();
    if (program.empty()) {
        return 0;
    }
    std::vector<pid_t> children;
    for (std::string file : files) {
        std::string programCopy = program;
        char* childArgv[] = {programCopy.data(), file.data(), nullptr};
        pid_t pid = 0;
        int const spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, childArgv, environ);
        if (spawned != 0) {
            std::fprintf(stderr, "open: cannot start %s: %s\n", program.c_str(), std::strerror(spawned));
            return 1;
        }
        children.push_back(pid);
    }
    if (wait) {
        for (pid_t const pid : children) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    return 0;
}
