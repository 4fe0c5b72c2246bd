/*
 * Starts an nginx child on a free loopback port with a configuration written into a TempDir, and
 * stops it again. The constructor calls TryStart up to five times, retrying only when nginx
 * reports the port as taken. TryStart picks a port, writes nginx.conf, forks and execs nginx with
 * its output redirected to output.log, then polls until the port accepts, the child exits or ten
 * seconds pass. Stop, used by the destructor and by a timed-out start, sends SIGTERM and falls
 * back to SIGKILL after five seconds.
 */
#include "NginxServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <boost/filesystem/operations.hpp>

namespace Corvane::Testing {

namespace {

std::string NginxProgram()
{
    char const* chosen = std::getenv("NGINX");
    return chosen != nullptr && *chosen != '\0' ? chosen : "/usr/sbin/nginx";
}

// The kernel picks a port no one holds; nginx binds it a moment later. Another process
// may take it in between, which TryStart reports and the constructor retries.
std::uint16_t FreeLoopbackPort()
{
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    // The socket closes on return, leaving the port free but not reserved.
    return socket.address().port();
}

std::string Configuration(boost::filesystem::path const& folder, std::uint16_t port)
{
    std::string const f = folder.string();
    // daemon off with master_process off keeps nginx a single foreground process, so the forked
    // pid is nginx itself and both signals and waitpid reach it. Every path, the temp folders
    // included, lies inside the folder.
    return "daemon off;\n"
           "master_process off;\n"
           "worker_processes 1;\n"
           "pid "
           + f
           + "/nginx.pid;\n"
             "error_log "
           + f
           + "/error.log warn;\n"
             "events { worker_connections 128; }\n"
             "http {\n"
             "  access_log off;\n"
             "  client_body_temp_path "
           + f
           + "/tmp/body;\n"
             "  proxy_temp_path "
           + f
           + "/tmp/proxy;\n"
             "  fastcgi_temp_path "
           + f
           + "/tmp/fastcgi;\n"
             "  uwsgi_temp_path "
           + f
           + "/tmp/uwsgi;\n"
             "  scgi_temp_path "
           + f
           + "/tmp/scgi;\n"
             "  default_type application/octet-stream;\n"
             "  sendfile on;\n"
             "  keepalive_timeout 60s;\n"
             "  server {\n"
             "    listen 127.0.0.1:"
           + std::to_string(port)
           + ";\n"
             "    root "
           + f
           + "/www;\n"
             "  }\n"
             "}\n";
}

bool Accepts(std::uint16_t port)
{
    try {
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(0, 200000));
        return true;
    } catch (std::exception const&) {
        return false;
    }
}

} // namespace

NginxServer::NginxServer()
{
    boost::filesystem::create_directories(mFolder.Path() / "www");
    boost::filesystem::create_directories(mFolder.Path() / "tmp");
    std::string failure;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (TryStart(failure)) {
            return;
        }
        // Any other failure would repeat on a new port, so it ends the retries at once.
        if (failure.find("Address already in use") == std::string::npos) {
            break;
        }
    }
    throw std::runtime_error("nginx did not start: " + failure);
}

NginxServer::~NginxServer()
{
    Stop();
}

boost::filesystem::path NginxServer::Root() const
{
    return mFolder.Path() / "www";
}

std::string NginxServer::Url(std::string const& path) const
{
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

bool NginxServer::TryStart(std::string& failure)
{
    mPort = FreeLoopbackPort();
    boost::filesystem::path const folder = mFolder.Path();
    mFolder.Write("nginx.conf", Configuration(folder, mPort));
    std::string const output = (folder / "output.log").string();
    // Old logs are removed so a failure text never mixes in the output of a previous attempt.
    boost::filesystem::remove(output);
    boost::filesystem::remove(folder / "error.log");

    std::string const program = NginxProgram();
    std::vector<std::string> arguments = {
        program, "-p", folder.string(), "-c", (folder / "nginx.conf").string(), "-e", (folder / "error.log").string()};
    // argv points into arguments and is built before fork, because the child may only make
    // async-signal-safe calls and must not allocate.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t const parent = getpid();
    pid_t const pid = fork();
    if (pid < 0) {
        failure = "cannot start " + program + ": " + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on. nginx goes with the test process even
        // when that one is killed before its destructor could stop it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl ran, the death signal will never come, so the child
        // gives up instead of running orphaned.
        if (getppid() != parent) {
            _exit(127);
        }
        // nginx's stdout and stderr go to output.log; if that file cannot be opened, they stay the
        // test's.
        int const log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; 127 is what the parent then reports as cannot be run.
        _exit(127);
    }
    mPid = pid;

    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid) {
            // The child is already reaped, so clearing mPid keeps Stop from signalling a pid that
            // may be reused.
            mPid = -1;
            failure = ReadFile(output) + ReadFile(folder / "error.log");
            if (failure.empty()) {
                failure = program + " ended at once with status " + std::to_string(WEXITSTATUS(status))
                          + (WEXITSTATUS(status) == 127 ? " (cannot be run)" : "");
            }
            return false;
        }
        if (Accepts(mPort)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    failure = "no connection accepted within 10 s: " + ReadFile(output) + ReadFile(folder / "error.log");
    // The child is still running but not listening, so it is stopped and reaped before the next
    // attempt.
    Stop();
    return false;
}

void NginxServer::Stop()
{
    if (mPid <= 0) {
        return;
    }
    kill(mPid, SIGTERM);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(mPid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(mPid, SIGKILL);
            waitpid(mPid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mPid = -1;
}

} // namespace Corvane::Testing
