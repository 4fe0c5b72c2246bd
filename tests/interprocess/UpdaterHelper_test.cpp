/*
 * Runs the updater helper program over a temporary socket folder and checks its behaviour. It must
 * run only exact "run " requests from the updater, answer only after the command ends, and pass
 * package paths as one word. It must refuse foreign peers and malformed frames, and replace only
 * its own stale socket. HelperTest sets the socket folder and helper path variables for each test.
 * StartHelper spawns the helper and polls until its socket is served. The destructor ends the
 * spawned child and any helper started on demand, which it finds through the socket's peer
 * credentials.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "ChildProcess.h"
#include "IPCClient.h"
#include "Installer.h"
#include "MessageSocket.h"
#include "TempDir.h"

using namespace Corvane;
using Testing::ReadFile;
using Testing::RunProcess;
using Testing::ScopedEnv;
using Testing::TempDir;
using UpdateManager::Installer;

namespace fs = boost::filesystem;
// posix_spawn gets this environment, so the helper sees the variables that the fixture and each
// test set through ScopedEnv.
extern char** environ;

namespace {

// Passed to foreign_peer as the user id it switches to before it connects.
uid_t const kNobody = 65534;

// A socket folder of its own for every test; the helper is found there.
class HelperTest : public ::testing::Test
{
protected:
    // mSockets is declared before mFolder, so the folder exists by the time its path is put into
    // the variable.
    HelperTest()
        : mFolder("CORVANE_UPDATER_HELPER_SOCKET_DIR", mSockets.Path().c_str()),
          mHelperPath("CORVANE_UPDATER_HELPER_PATH", UPDATER_HELPER_PATH)
    {}

    ~HelperTest() override
    {
        // mHelper is set only by StartHelper and is reset to 0 by any test that reaps the child
        // itself, so no child is signalled or waited on twice.
        if (mHelper > 0) {
            kill(mHelper, SIGTERM);
            waitpid(mHelper, nullptr, 0);
        }
        // A helper started on demand lives on detached: never leave one behind.
        if (pid_t const daemon = ServingPid(); daemon > 0) {
            // A helper started on demand is not this process's child, so it can only be signalled,
            // not reaped.
            kill(daemon, SIGTERM);
        }
    }

    // The process serving the helper's socket, found by its credentials; 0 when none.
    pid_t ServingPid() const
    {
        // Connects as a client, and SO_PEERCRED then reports the process on the listening side of
        // the socket.
        int const fd = Connect();
        if (fd < 0) {
            return 0;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        int const got = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length);
        close(fd);
        // A failed getsockopt counts the same as no server: 0.
        return got == 0 ? peer.pid : 0;
    }

    std::string SocketPath() const { return Platform::MessageSocket::PathOf("com.Corvane.UpdaterHelper"); }

    // Starts the helper in the foreground with the current settings and waits until it serves.
    void StartHelper()
    {
        char* argv[] = {const_cast<char*>(UPDATER_HELPER_PATH), nullptr};
        ASSERT_EQ(posix_spawn(&mHelper, UPDATER_HELPER_PATH, nullptr, nullptr, argv, environ), 0);
        // Up to 500 polls 10 ms apart gives the helper about 5 s to start serving.
        for (int i = 0; i < 500 && !Platform::MessageSocket::IsServed(SocketPath()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(Platform::MessageSocket::IsServed(SocketPath())) << "the helper did not come up";
    }

    // A raw connection to the helper's socket; -1 when it cannot connect.
    int Connect() const
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, SocketPath().c_str());
        int const fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    TempDir mSockets;
    TempDir mWork;
    ScopedEnv mFolder;
    ScopedEnv mHelperPath;
    pid_t mHelper = 0;
};

} // namespace

TEST_F(HelperTest, AnswersOnlyAfterTheCommandEnded)
{
    StartHelper();
    fs::path const done = mWork.Path() / "done";
    // The command writes its file only after sleeping 0.3 s, so an answer that came before the
    // command ended would find no file here.
    EXPECT_TRUE(Installer::ExecuteWithPriviledges("sleep 0.3; echo finished > '" + done.string() + "'"));
    EXPECT_EQ(ReadFile(done), "finished\n") << "the answer came before the command had ended";
    // A non-zero exit status must turn into a false result.
    EXPECT_FALSE(Installer::ExecuteWithPriviledges("exit 3")) << "a failed command is no \"ok\"";
}

TEST_F(HelperTest, RunsNothingForAnyOtherRequest)
{
    StartHelper();
    struct Case
    {
        char const* rule;
        char const* source;
        char const* message;
    } const cases[] = {
        {"only the updater is served", "someone", "run touch '%s'"},
        {"only \"run \" requests run", "updater", "touch '%s'"},
        {"the prefix is exact", "updater", "RUN touch '%s'"},
    };
    // All cases share one marker, and none may create it, so a leftover from an earlier case would
    // also fail the later ones.
    for (Case const& c : cases) {
        fs::path const marker = mWork.Path() / "ran";
        char message[512];
        // The %s in each message template becomes the marker path.
        std::snprintf(message, sizeof message, c.message, marker.c_str());
        std::string reply;
        // The first argument is the source the request claims, which is what the first case
        // varies.
        IPC::IPCClient client(c.source, "UpdaterHelper", 5000, true);
        EXPECT_FALSE(client.SyncSendWithReply(message, reply)) << c.rule;
        EXPECT_NE(reply, "ok") << c.rule;
        EXPECT_FALSE(fs::exists(marker)) << c.rule;
    }
}

TEST_F(HelperTest, APackagePathReachesTheInstallerAsOneWord)
{
    TempDir root;
    fs::create_directories(mWork.Path() / "payload/Applications/Corvane.app");
    std::ofstream(mWork.Path().string() + "/payload/Applications/Corvane.app/version") << "2.0";
    // The name holds an apostrophe, double quotes, $HOME and a semicolon, so any shell splitting
    // or expansion of the path would change the file opened or run "touch injected.pkg".
    std::string const package = (mWork.Path() / "Corvane's \"new\" $HOME; touch injected.pkg").string();
    // The package is a tar of the payload folder, so a successful install shows up as the version
    // file under the install root.
    ASSERT_EQ(RunProcess({"/bin/tar", "-C", (mWork.Path() / "payload").string(), "-cf", package, "."}).exitCode, 0);
    ScopedEnv installer("CORVANE_UPDATER_INSTALLER", INSTALLER_STANDIN_PATH);
    ScopedEnv sandbox("CORVANE_UPDATER_INSTALL_ROOT", root.Path().c_str());
    StartHelper();

    EXPECT_TRUE(Installer::OpenInstaller(package, true));
    EXPECT_EQ(ReadFile(root.Path() / "Applications/Corvane.app/version"), "2.0");
    // The path of a package that does not exist must produce false.
    EXPECT_FALSE(Installer::OpenInstaller(package + ".missing", true)) << "the installer's failure is reported";
}

TEST_F(HelperTest, AForeignPeerIsTurnedAwayAndNothingRuns)
{
    // Switching to another user in foreign_peer and in the helper's socket ownership needs root.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    fs::path const marker = mWork.Path() / "ran";
    std::string const touch = "touch '" + marker.string() + "'";
    {
        // The helper serves nobody: its socket is nobody's, and root, who may connect
        // anyway, is refused on its peer credentials.
        ScopedEnv user("CORVANE_UPDATER_HELPER_USER", "nobody");
        // Here the helper serves only the user named in CORVANE_UPDATER_HELPER_USER, so the test's
        // own request as root must be refused.
        StartHelper();
        EXPECT_FALSE(Installer::ExecuteWithPriviledges(touch));
        EXPECT_FALSE(fs::exists(marker));
        // The first helper is stopped and reaped so that the second StartHelper binds a fresh
        // socket; mHelper goes back to 0 so the destructor does not wait on it again.
        kill(mHelper, SIGTERM);
        waitpid(mHelper, nullptr, 0);
        mHelper = 0;
    }
    // The helper serves root: nobody cannot get a command run.
    StartHelper();
    // The folder lets anyone through: the refusal must come from the socket and the helper.
    fs::permissions(mSockets.Path(), fs::owner_all | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe);
    // foreign_peer prints the outcome's value, a space and the reply, and exits 0 once it has
    // become the given user.
    Testing::ProcessResult const peer = RunProcess({FOREIGN_PEER_PATH, std::to_string(kNobody), "run " + touch});
    ASSERT_EQ(peer.exitCode, 0);
    EXPECT_EQ(peer.output, "2 ") << "ConnectionFailed, no reply";
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(HelperTest, AMalformedFrameEndsTheConnectionUnused)
{
    StartHelper();
    fs::path const marker = mWork.Path() / "ran";
    int const fd = Connect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(Platform::MessageSocket::SetNonBlocking(fd));
    Platform::MessageDictionary greeting;
    // The helper sends a greeting frame first, and it is read off before the malformed frame is
    // sent.
    ASSERT_EQ(Platform::MessageSocket::ReadFrame(fd, greeting, -1), Platform::MessageSocket::Result::Ok);
    // A frame whose one entry has an unknown type, holding a command.
    std::string const body = std::string("\x00\x01", 2) + "x" + std::string("\x00\x07", 2) + "message"
                             + std::string("\x00\x00\x00\x0f", 4) + "run touch /tmp/";
    // The four-byte length prefix carries the body size in its last byte only, so this frame works
    // only while the body stays below 256 bytes.
    std::string frame = std::string("\x00\x00\x00", 3) + static_cast<char>(body.size()) + body;
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    Platform::MessageDictionary reply;
    // Closed means the helper dropped the connection without a reply frame.
    EXPECT_EQ(Platform::MessageSocket::ReadFrame(fd, reply, -1), Platform::MessageSocket::Result::Closed);
    close(fd);
    // A normal request that works afterwards shows that the malformed frame ended only its own
    // connection.
    EXPECT_TRUE(Installer::ExecuteWithPriviledges("touch '" + marker.string() + "'")) << "the helper still serves";
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(HelperTest, ReplacesAStaleSocketButNoOtherFile)
{
    fs::path const socketPath = SocketPath();
    fs::create_directories(socketPath.parent_path());
    // A regular file sits where the socket belongs, and the helper must exit with 1 without
    // deleting or overwriting it.
    std::ofstream(socketPath.string()) << "not mine";
    EXPECT_EQ(RunProcess({UPDATER_HELPER_PATH}).exitCode, 1);
    EXPECT_EQ(ReadFile(socketPath), "not mine");

    fs::remove(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding and then closing a socket leaves a socket file that nobody listens on, which is the
    // stale case the helper may replace.
    int const stale = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);
    StartHelper();
    EXPECT_TRUE(Installer::ExecuteWithPriviledges("true"));
    // The new socket is readable and writable by its owner only.
    EXPECT_EQ(fs::status(socketPath).permissions(), fs::owner_read | fs::owner_write) << "owner-only socket";
}

TEST_F(HelperTest, InstallingTheHelperStartsItWhenNothingServes)
{
    // Precondition: nothing serves yet, so ExecuteWithPriviledges has to start the helper itself.
    ASSERT_FALSE(Platform::MessageSocket::IsServed(SocketPath()));
    EXPECT_TRUE(Installer::ExecuteWithPriviledges("true"));

    pid_t const daemon = ServingPid();
    ASSERT_GT(daemon, 0);
    // waitpid on a process that is not a child fails with -1 at once.
    EXPECT_EQ(waitpid(daemon, nullptr, WNOHANG), -1) << "the helper lives on detached, not as our child";
    kill(daemon, SIGTERM);
    // Polls up to about 5 s for the helper to remove its socket after SIGTERM.
    for (int i = 0; i < 500 && fs::exists(SocketPath()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(fs::exists(SocketPath())) << "a stopped helper removes its socket";
}
