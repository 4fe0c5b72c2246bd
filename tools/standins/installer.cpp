// Stand-in for the macOS package installer:
//
//   installer [-verbose|-verboseR] -target VOLUME -pkg PACKAGE
//
// A package here is a tar archive of its payload, paths relative to the volume's root
// (make one with `tar -C payload -cf Product.pkg .`). It is unpacked under VOLUME, which
// is taken inside CORVANE_UPDATER_INSTALL_ROOT so that tests install into a sandbox.
// Exits with 0 after a successful install, 1 otherwise.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Settings.h"

extern char** environ;

namespace {

int Usage()
{
    std::fprintf(stderr, "Usage: installer [-verbose|-verboseR] -target VOLUME -pkg PACKAGE\n");
    return 1;
}

int Fail(std::string const& why)
{
    std::fprintf(stderr, "installer: %s\n", why.c_str());
    std::printf("installer: The install failed.\n");
    return 1;
}

std::string BaseName(std::string const& path)
{
    std::string::size_type const slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char** argv)
{
    std::string target;
    std::string package;
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (option == "-verbose" || option == "-verboseR") {
            continue;
        }
        if ((option == "-target" || option == "-pkg") && i + 1 < argc) {
            (option == "-target" ? target : package) = argv[++i];
        } else {
            return Usage();
        }
    }
    if (target.empty() || package.empty()) {
        return Usage();
    }

    std::string const root = Corvane::Platform::Settings::InstallRoot();
    std::string const volume = root == "/" ? target : root + "/" + target;
    struct stat info;
    if (stat(package.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return Fail("no package at " + package);
    }
    if (stat(volume.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return Fail("no volume at " + volume);
    }
    std::printf("installer: Package name is %s\n", BaseName(package).c_str());
    std::printf("installer: Installing at base path %s\n", target.c_str());
    std::fflush(stdout);

    std::string tar = "tar";
    std::string extract = "-xf";
    std::string into = "-C";
    std::string volumeArgument = volume;
    std::string packageArgument = package;
    char* tarArgv[] = {tar.data(), into.data(), volumeArgument.data(), extract.data(), packageArgument.data(), nullptr};
    pid_t pid = 0;
    int const spawned = posix_spawnp(&pid, tar.c_str(), nullptr, nullptr, tarArgv, environ);
    if (spawned != 0) {
        return Fail(std::string("cannot run tar: ") + std::strerror(spawned));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Fail("the package could not be unpacked");
    }
    std::printf("installer: The install was successful.\n");
    return 0;
}
