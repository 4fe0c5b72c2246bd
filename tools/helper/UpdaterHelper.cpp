// The privileged helper: serves the socket of com.Corvane.UpdaterHelper and, for a request
// whose "source" is "updater" and whose "message" is "run " followed by a command line,
// runs that line with /bin/sh -c and answers "ok" once it has ended with status 0, or a
// short error text. It runs nothing for any other request.
//
//   UpdaterHelper            serve in the foreground until SIGTERM or SIGINT
//   UpdaterHelper --daemon   return once the socket is served, and serve in the background
//
// It runs commands with its own rights (root on a real system), so it serves one user
// only: HELPER_USER, by default the user who started it. The socket is that user's alone,
// and every other peer is turned away before a byte is read.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "IPCCommon.h"
#include "MessageListener.h"
#include "Settings.h"

extern char** environ;

namespace {

using Corvane::Platform::MessageDictionary;
using Corvane::Platform::MessageValue;

char const* const kHelperName = "UpdaterHelper";
std::string const kClientName = "updater";
std::string const kRunPrefix = "run ";

std::optional<uid_t> ServedUser()
{
    std::string const user = Corvane::Platform::Settings::HelperUser();
    if (user.empty()) {
        return getuid();
    }
    if (user.find_first_not_of("0123456789") == std::string::npos) {
        return static_cast<uid_t>(std::strtoul(user.c_str(), nullptr, 10));
    }
    if (passwd const* entry = getpwnam(user.c_str())) {
        return entry->pw_uid;
    }
    return std::nullopt;
}

MessageDictionary Answer(std::string const& text)
{
    return {{Corvane::IPC::kPropertyMessage, MessageValue::Data(text)}};
}

// Runs `command` with /bin/sh -c and waits for it; "ok" for status 0, else what happened.
std::string Run(std::string const& command)
{
    std::string shell = "/bin/sh";
    std::string dashC = "-c";
    std::string line = command;
    char* argv[] = {shell.data(), dashC.data(), line.data(), nullptr};
    // The helper's threads block the stop signals; the command must not inherit that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int const spawned = posix_spawn(&pid, shell.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return std::string("cannot run: ") + std::strerror(spawned);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return "cannot wait for the command";
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status) == 0 ? "ok" : "exit status " + std::to_string(WEXITSTATUS(status));
    }
    return "killed by signal " + std::to_string(WTERMSIG(status));
}

std::mutex gRunMutex;

std::optional<MessageDictionary> HandleRequest(MessageDictionary const& request)
{
    auto const source = request.find(Corvane::IPC::kPropertySource);
    auto const message = request.find(Corvane::IPC::kPropertyMessage);
    if (source == request.end() || source->second != MessageValue::String(kClientName) || message == request.end()
        || message->second.type != MessageValue::Type::Data
        || message->second.bytes.compare(0, kRunPrefix.size(), kRunPrefix) != 0) {
        return Answer("unsupported request");
    }
    std::string const command = message->second.bytes.substr(kRunPrefix.size());
    if (command.find('\0') != std::string::npos) {
        return Answer("unsupported request");
    }
    // One command at a time: two package installs must not overlap.
    std::lock_guard<std::mutex> lock(gRunMutex);
    return Answer(Run(command));
}

void Detach()
{
    int const null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) {
            close(null);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool const daemon = argc == 2 && std::strcmp(argv[1], "--daemon") == 0;
    if (argc > 2 || (argc == 2 && !daemon)) {
        std::fprintf(stderr, "Usage: UpdaterHelper [--daemon]\n");
        return 2;
    }
    std::optional<uid_t> const served = ServedUser();
    if (!served) {
        std::fprintf(stderr, "UpdaterHelper: unknown user %s\n", Corvane::Platform::Settings::HelperUser().c_str());
        return 1;
    }
    // With --daemon the serving process is a detached child, and the first process returns
    // only once that child accepts connections (0) or has failed (1). The child opens the
    // socket itself, so that the socket's credentials name the process that serves it.
    int ready = -1;
    if (daemon) {
        int readiness[2];
        if (pipe(readiness) != 0) {
            return 1;
        }
        pid_t const child = fork();
        if (child < 0) {
            return 1;
        }
        if (child > 0) {
            close(readiness[1]);
            char status = 1;
            ssize_t n = 0;
            while ((n = read(readiness[0], &status, 1)) < 0 && errno == EINTR) {
            }
            _exit(n == 1 && status == 0 ? 0 : 1);
        }
        close(readiness[0]);
        ready = readiness[1];
        setsid();
        // Keep nothing of the starter's but the standard streams (until Detach): a pipe it
        // reads to its end must not stay open for as long as the helper lives.
        if (ready > STDERR_FILENO + 1) {
            close_range(STDERR_FILENO + 1, static_cast<unsigned>(ready) - 1, 0);
        }
        close_range(static_cast<unsigned>(ready) + 1, ~0U, 0);
    }
    std::optional<Corvane::Platform::MessageListener> listener;
    try {
        // Built here, not at namespace scope: the domain name is itself a global of another file.
        listener.emplace(Corvane::IPC::kMacDomainName + kHelperName, *served);
    } catch (std::exception const& e) {
        std::fprintf(stderr, "UpdaterHelper: %s\n", e.what());
        return 1;
    }
    if (ready >= 0) {
        char const status = 0;
        (void)!write(ready, &status, 1);
        close(ready);
        Detach();
    }

    // Signals are taken by one thread so that stopping is ordinary code, not a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        listener->Stop();
    });
    listener->Serve(HandleRequest);
    // Serve() may also end on a failure of its own: make sure the stopper thread wakes.
    kill(getpid(), SIGTERM);
    stopper.join();
    listener.reset();
    return 0;
}
