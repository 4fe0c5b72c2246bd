// The real `updater` program end to end, under Xvfb and openbox, against nginx, the
// privileged helper and the tool stand-ins: the sample product 1.0 is installed in a
// sandbox volume and the server offers 2.0 in a disk image built by the demo's script.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/MD5Engine.h>
#include <Poco/Net/ServerSocket.h>
#include <boost/filesystem/operations.hpp>

#include "ChildProcess.h"
#include "NginxServer.h"
#include "TempDir.h"
#include "XvfbDisplay.h"

namespace {

namespace fs = boost::filesystem;
using Corvane::Testing::NginxServer;
using Corvane::Testing::ReadFile;
using Corvane::Testing::RunProcess;
using Corvane::Testing::ScopedEnv;
using Corvane::Testing::TempDir;
using Corvane::Testing::XvfbDisplay;

// Used both in the served description and on the updater's command line.
std::string const kSku = "corvane-sample";
std::string const kImage = "CorvaneSample-2.0.dmg";
// Path of the product's executable inside the installed bundle, below the sandbox's system folder;
// running it prints its version line.
std::string const kProductInBundle = "Applications/Corvane Sample.app/Contents/MacOS/Corvane Sample";
// The display's window titles are searched for this to tell whether the updater opened its window.
std::string const kWindowTitle = "Auto Update";
// Compared with the updater's whole standard output in the no-SKU case, so it must match byte for
// byte.
std::string const kUsage =
    "Usage: updater --product-sku SKU [-- RELAUNCH_ARG [RELAUNCH_ARG ...]]\n"
    "Example: updater --product-sku myproduct -- \"/Application/Corvane/My Product.app\" myarg1 myarg2\n";

XvfbDisplay& SharedDisplay()
{
    // A function-local static starts one display on first use and keeps it for the rest of the
    // test program, so every test shares it.
    static XvfbDisplay display;
    return display;
}

std::string FileMd5(fs::path const& file)
{
    Poco::MD5Engine engine;
    engine.update(ReadFile(file));
    // The hex digest of the whole file, the same form the served description's checksum field
    // uses.
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// A child that ends with the test, its standard output and error in the given files.
pid_t Spawn(std::vector<std::string> const& arguments, fs::path const& output, fs::path const& errors)
{
    // O_CLOEXEC keeps these descriptors out of any program executed from this process, and the
    // parent closes its own copies right after the spawn.
    int const outputFd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int const errorFd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t const pid = Corvane::Testing::SpawnTiedChild(arguments, {}, outputFd, errorFd);
    close(outputFd);
    close(errorFd);
    // Both files are already closed at this point, so a failed start leaves no descriptor open.
    if (pid < 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return pid;
}

// The updater shares its standard output with the product it relaunches: the product's
// lines follow the updater's own (the log engine's messages).
std::string ProductOutput(std::string const& output)
{
    // rfind from position 0 only tests whether the output starts with the product's line;
    // otherwise the line is searched for after a newline, because the updater's own lines come
    // first. For example, "log\nCorvane Sample 2.0\n" gives "Corvane Sample 2.0\n", and output
    // without such a line gives an empty string.
    std::string::size_type const at = output.rfind("Corvane Sample ", 0) == 0 ? 0 : output.find("\nCorvane Sample ");
    return at == std::string::npos ? "" : output.substr(at == 0 ? 0 : at + 1);
}

bool EndsWith(std::string const& text, std::string const& end)
{
    // The size check comes first, so the subtraction cannot wrap when the text is shorter than the
    // ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Written last, when the updater's log engine is destroyed. Its presence means the updater ended
// by itself, and its absence after a relaunch means the process was replaced.
std::string const kLogEngineEnd = "#### Log engine destruction.\n";

struct UpdaterRun
{
    int exitCode = -1; // -1: killed, or ended by a signal
    std::string output;
    // Set as soon as the window's title is seen on the display while the updater runs.
    bool windowSeen = false;
};

class UpdaterProgramTest : public ::testing::Test
{
protected:
    // The six paths are build-time definitions, and an empty one means the build made no such
    // program, so the whole test is skipped instead of failing.
    void SetUp() override
    {
        for (char const* path : {UPDATER_PATH, HDIUTIL_PATH, UMOUNT_PATH, INSTALLER_PATH, OPEN_PATH, HELPER_PATH}) {
            if (std::string(path).empty()) {
                GTEST_SKIP() << "this build has no updater program, tool stand-ins or helper";
            }
        }
        mEnvironment.emplace_back("DISPLAY", SharedDisplay().Name());
        mEnvironment.emplace_back("HOME", Home().string());
        mEnvironment.emplace_back("CORVANE_UPDATER_RESOURCE_SERVER", mNginx.Url(""));
        mEnvironment.emplace_back("CORVANE_UPDATER_OS_VERSION", "10.13.6");
        mEnvironment.emplace_back("CORVANE_UPDATER_HDIUTIL", HDIUTIL_PATH);
        mEnvironment.emplace_back("CORVANE_UPDATER_UMOUNT", UMOUNT_PATH);
        mEnvironment.emplace_back("CORVANE_UPDATER_VOLUMES", Folder("Volumes").string());
        mEnvironment.emplace_back("CORVANE_UPDATER_OPEN", OPEN_PATH);
        mEnvironment.emplace_back("CORVANE_UPDATER_INSTALLER", INSTALLER_PATH);
        mEnvironment.emplace_back("CORVANE_UPDATER_INSTALL_ROOT", Folder("system").string());
        mEnvironment.emplace_back("CORVANE_UPDATER_HELPER_SOCKET_DIR", Folder("run").string());
        mEnvironment.emplace_back("CORVANE_UPDATER_HELPER_PATH", HELPER_PATH);
        mEnvironment.emplace_back("CORVANE_UPDATER_LOG_CONF", (mWork.Path() / "log.conf").string());
        // The strings live in mEnvironment, and the ScopedEnv objects live as long as the fixture,
        // so the variables stay set for the whole test and for every child it starts.
        for (auto const& [name, value] : mEnvironment) {
            mScopedEnvironment.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
        }
        // The Downloads folder starts empty, and the first test checks that it is empty again
        // after the update.
        fs::create_directories(Home() / "Downloads");

        // The installed product 1.0 and the image of 2.0, made as the demo makes them.
        ASSERT_EQ(RunProcess({UPDATER_SOURCE_DIR "/demo/make-sample-bundle.sh", SAMPLE_PRODUCT_1_0_PATH, "1.0",
                              Folder("system").string()})
                      .exitCode,
                  0);
        // The script writes the 2.0 image here, the same file that ServeAnswer's permalink names
        // and measures.
        fs::create_directories(mNginx.Root() / "downloads");
        ASSERT_EQ(RunProcess({UPDATER_SOURCE_DIR "/demo/make-sample-installer.sh", SAMPLE_PRODUCT_2_0_PATH, "2.0",
                              (mNginx.Root() / "downloads" / kImage).string()})
                      .exitCode,
                  0);
        // The checksum is taken from the image that was just built, so the default answer matches
        // it; tests that need a mismatch serve another answer.
        ServeAnswer(FileMd5(mNginx.Root() / "downloads" / kImage), "10.9");
        // The helper is started last, so a failed step above leaves mHelper at -1.
        StartHelper();
    }

    void TearDown() override
    {
        // mHelper stays -1 when SetUp was skipped or stopped before the helper started, and then
        // nothing is killed.
        if (mHelper > 0) {
            kill(mHelper, SIGTERM);
            int status = 0;
            // The blocking wait reaps the helper, so it does not linger into the next test.
            waitpid(mHelper, &status, 0);
        }
    }

    fs::path Home() const { return mWork.Path() / "home"; }
    // Creates the folder on every call, so the path returned always exists; repeated calls are
    // harmless.
    fs::path Folder(std::string const& name) const
    {
        fs::create_directories(mWork.Path() / name);
        return mWork.Path() / name;
    }
    fs::path Product() const { return Folder("system") / kProductInBundle; }
    // The first 18 characters are exactly "Corvane Sample 1.0" or "Corvane Sample 2.0", the
    // product's version line.
    std::string ProductVersionLine() const { return RunProcess({Product().string()}).output.substr(0, 18); }

    void ServeAnswer(std::string const& checksum, std::string const& minimumOs)
    {
        fs::path const image = mNginx.Root() / "downloads" / kImage;
        // Builds the JSON answer with one resource for kSku at version 2.0, holding the image's
        // URL, the image's size as it now is on disk, the given checksum and the given minimum OS
        // version.
        std::string const answer =
            R"({"total": 1, "resources": [{"product_sku": ")" + kSku
            + R"(", "name": "Corvane Sample", "version": "2.0", "permalink": ")" + mNginx.Url("/downloads/" + kImage)
            + R"(", "resources_site_link": "x", "platform_min_version": ")" + minimumOs + R"(", "size": ")"
            + std::to_string(fs::file_size(image)) + R"(", "checksum": ")" + checksum + R"("}]})";
        // Written at the path under the nginx root that holds the latest mac resource for kSku.
        fs::path const file = mNginx.Root() / "api/resources/soft" / kSku / "mac/latest";
        fs::create_directories(file.parent_path());
        // The temporary stream is flushed and closed at the end of this statement, before any
        // updater run reads the answer.
        std::ofstream(file) << answer;
    }

    // The helper in the foreground, so that the test stops it; the updater's bless step
    // finds it serving and starts no other.
    void StartHelper()
    {
        // The helper's output goes to files, and its error file is shown if it never starts
        // serving.
        mHelper = Spawn({HELPER_PATH}, mWork.Path() / "helper.out", mWork.Path() / "helper.err");
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Something appearing in the run folder is taken as the sign that the helper serves. The
        // loop waits up to 10 s, checking every 20 ms.
        while (fs::is_empty(Folder("run"))) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ReadFile(mWork.Path() / "helper.err");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Runs the updater with `parameters`, watching the display for its window and taking
    // a screenshot now and then, named after `shotName`.
    UpdaterRun Run(std::vector<std::string> parameters, std::string const& shotName)
    {
        // The updater's path becomes the first argument, so the test's parameters follow it
        // unchanged.
        parameters.insert(parameters.begin(), UPDATER_PATH);
        fs::path const output = mWork.Path() / "updater.out";
        fs::path const errors = mWork.Path() / "updater.err";
        fs::path const shots = Corvane::Testing::ScreenshotFolder();
        // Removes the five shots an earlier run may have left under this name, so none is mistaken
        // for one from this run.
        for (int i = 0; i < 5; ++i) {
            fs::remove(shots / (shotName + "-" + std::to_string(i) + ".png"));
        }
        pid_t const pid = Spawn(parameters, output, errors);
        UpdaterRun run;
        int shotCount = 0;
        auto const start = std::chrono::steady_clock::now();
        auto nextShot = start;
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs, so each pass both watches
        // for the window and checks the 60 s limit.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            auto const now = std::chrono::steady_clock::now();
            if (now - start > std::chrono::seconds(60)) {
                // The blocking wait after the kill fills status with the killed child's result,
                // which WIFEXITED rejects, so exitCode becomes -1.
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the updater did not end within 60 s";
                break;
            }
            std::vector<std::string> const titles = SharedDisplay().WindowTitles();
            if (std::find(titles.begin(), titles.end(), kWindowTitle) != titles.end()) {
                run.windowSeen = true;
                // Shots are taken only while the window is shown and at least 300 ms apart, so the
                // five shots span at least 1.2 s from the window's first appearance.
                if (now >= nextShot && shotCount < 5) {
                    SharedDisplay().Screenshot(shots / (shotName + "-" + std::to_string(shotCount++) + ".png"));
                    nextShot = now + std::chrono::milliseconds(300);
                }
            }
            // The 20 ms pause keeps the loop from querying the display without a break.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A child ended by a signal, the 60 s kill included, gets -1.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Read only after the child has ended, so the output file is complete.
        run.output = ReadFile(output);
        return run;
    }

    // The updater writes its log under the test's home folder.
    std::string Log() const { return ReadFile(Home() / "updatemanager/logs/updatemanager_0.log"); }
    // Joins the output, the errors and the log, so that failed expectations print all three.
    std::string Trace(UpdaterRun const& run) const
    {
        return "output:\n" + run.output + "\nerrors:\n" + ReadFile(mWork.Path() / "updater.err") + "\nlog:\n" + Log();
    }

    // Declared first, so it is destroyed last, after the nginx server and the environment
    // variables that point into it.
    TempDir mWork;
    NginxServer mNginx;
    std::vector<std::pair<std::string, std::string>> mEnvironment;
    std::vector<std::unique_ptr<ScopedEnv>> mScopedEnvironment;
    pid_t mHelper = -1;
};

TEST_F(UpdaterProgramTest, CompletedUpdateRelaunchesTheNewVersionWithEveryWordQuoted)
{
    // The sandbox must start at 1.0, so a later 2.0 can only come from the update.
    ASSERT_EQ(ProductVersionLine(), "Corvane Sample 1.0");
    UpdaterRun const run =
        Run({"--product-sku", kSku, "--", Product().string(), "two words", "", "\"already\""}, "program-update");

    EXPECT_EQ(run.exitCode, 0) << Trace(run);
    EXPECT_TRUE(run.windowSeen);
    // ProductOutput drops the updater's own lines, so only the relaunched product's lines are
    // compared. They show each relaunch word, the empty one included, arriving as its own
    // argument.
    EXPECT_EQ(ProductOutput(run.output), "Corvane Sample 2.0\n"
                                         "  argv[0] = \""
                                             + Product().string()
                                             + "\"\n"
                                               "  argv[1] = \"two words\"\n"
                                               "  argv[2] = \"\"\n"
                                               "  argv[3] = \"already\"\n")
        << Trace(run);
    EXPECT_EQ(run.output.find(kLogEngineEnd), std::string::npos) << "the relaunch replaces the process";
    // Running the installed product now prints 2.0, so the install really replaced it.
    EXPECT_EQ(ProductVersionLine(), "Corvane Sample 2.0");
    EXPECT_TRUE(fs::is_empty(Home() / "Downloads")) << "the download and its confirm file are deleted";
}

TEST_F(UpdaterProgramTest, CompletedUpdateWithoutRelaunchWordsEndsQuietly)
{
    // No words follow the SKU, so no relaunch is asked for.
    UpdaterRun const run = Run({"--product-sku", kSku}, "program-no-relaunch");
    EXPECT_EQ(run.exitCode, 0) << Trace(run);
    EXPECT_EQ(ProductOutput(run.output), "") << "nothing is executed";
    EXPECT_TRUE(EndsWith(run.output, kLogEngineEnd)) << "the log engine is ended after the loop";
    EXPECT_EQ(ProductVersionLine(), "Corvane Sample 2.0");
}

TEST_F(UpdaterProgramTest, WrongChecksumEndsWithoutInstallOrRelaunch)
{
    // The served checksum no longer equals the image's digest, so the downloaded file fails its
    // check.
    ServeAnswer("0123456789abcdef0123456789abcdef", "10.9");
    UpdaterRun const run = Run({"--product-sku", kSku, "--", Product().string()}, "program-wrong-checksum");
    EXPECT_EQ(run.exitCode, 0) << Trace(run);
    EXPECT_TRUE(run.windowSeen);
    EXPECT_EQ(ProductOutput(run.output), "") << "no relaunch";
    EXPECT_TRUE(EndsWith(run.output, kLogEngineEnd)) << "the log engine is ended after the loop";
    EXPECT_EQ(ProductVersionLine(), "Corvane Sample 1.0");
    // The texts are those of DownloadInProgress and DownloadFailed, whose ToString text is
    // "<error>".
    EXPECT_NE(Log().find("switch from download in progress to <error>"), std::string::npos) << Log();
}

TEST_F(UpdaterProgramTest, EndsWithOneBeforeAnyWindowWhenNoUpdateCanStart)
{
    // The socket binds a free port and closes when the lambda ends, leaving a port on which
    // nothing listens.
    std::uint16_t const closedPort = [] {
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        return socket.address().port();
    }();
    struct Case
    {
        char const* rule;
        std::vector<std::string> parameters;
        std::string server; // empty: the test's nginx
        std::string minimumOs;
        bool usage;
    } const cases[] = {
        {"the server is down: the product's status is unknown",
         {"--product-sku", kSku, "--", Product().string()},
         "http://127.0.0.1:" + std::to_string(closedPort),
         "10.9",
         false},
        {"the OS lies below the product's supported range",
         {"--product-sku", kSku, "--", Product().string()},
         "",
         "10.14",
         false},
        {"the command line names no SKU", {"--", Product().string()}, "", "10.9", true},
    };
    // Each case rewrites the served answer, so one case's minimum OS does not carry into the next.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.rule);
        ServeAnswer(FileMd5(mNginx.Root() / "downloads" / kImage), c.minimumOs);
        // A per-case override, so each case points the updater at its own server: the closed port,
        // or the test's nginx.
        ScopedEnv const server("CORVANE_UPDATER_RESOURCE_SERVER",
                               (c.server.empty() ? mNginx.Url("") : c.server).c_str());
        UpdaterRun const run = Run(c.parameters, "program-no-start");
        EXPECT_EQ(run.exitCode, 1) << Trace(run);
        // The updater must end with 1 before its window ever appears in all three cases.
        EXPECT_FALSE(run.windowSeen);
        if (c.usage) {
            EXPECT_EQ(run.output, kUsage) << "nothing else runs before the command line is read";
        } else {
            // Only the case without a SKU prints the usage text.
            EXPECT_EQ(run.output.find("Usage:"), std::string::npos);
        }
        EXPECT_EQ(ProductOutput(run.output), "");
        // The product stays at 1.0 in every case.
        EXPECT_EQ(ProductVersionLine(), "Corvane Sample 1.0");
    }
}

} // namespace
