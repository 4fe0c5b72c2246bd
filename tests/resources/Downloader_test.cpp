/*
 * Drives DownloaderBackgrounder against a local test HTTP server and checks its end status, the
 * Range header it sends, the file it leaves and its log records. Order fills Engine::Data for
 * StartDownload, and WaitForEnd and WaitForBytes poll the engine from the test thread.
 * ContentOptions choose how the server answers: ignoring Range, cutting the body short, omitting
 * Content-Length or, through Slow, sending slowly. The tests cover resuming a partial file, the
 * checks that reject a file, failures before verification, URL schemes, stopping and resuming,
 * destruction mid-transfer and keeping a URL password out of the log.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <Poco/MD5Engine.h>
#include <boost/filesystem/operations.hpp>

#include "Downloader.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "TestHttpServer.h"

using namespace Corvane::UpdateManager;
using namespace Corvane::Testing;
using Engine = DownloaderBackgrounder;

namespace {

std::string Md5(std::string const& content)
{
    // digestToHex gives lowercase hex, the form the tests publish as the expected checksum.
    Poco::MD5Engine engine;
    engine.update(content.data(), content.size());
    return Poco::DigestEngine::digestToHex(engine.digest());
}

bool IsEndState(int status)
{
    // kStopped, kVerified and kFailed end a job; any other status means it is still queued or
    // running.
    return status == Engine::kStopped || status == Engine::kVerified || status == Engine::kFailed;
}

// Polls until the engine reaches an end state; -1 after 30 s.
int WaitForEnd(Engine const& engine)
{
    // Polls every 5 ms for up to 30 s before giving up with -1.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int const status = engine.GetStatus();
        if (IsEndState(status)) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

// Waits until the engine has written at least `bytes` of a running transfer.
bool WaitForBytes(Engine const& engine, boost::filesystem::path const& file, std::int64_t bytes)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        boost::system::error_code error;
        // The error_code overload of file_size reports a file not yet created through error
        // instead of throwing.
        auto const size = boost::filesystem::file_size(file, error);
        // Requiring kDownloading keeps bytes from a transfer that has already ended from counting,
        // so a stop that follows lands mid-transfer.
        if (engine.GetStatus() == Engine::kDownloading && !error && static_cast<std::int64_t>(size) >= bytes) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

Engine::Data Order(std::string url, boost::filesystem::path const& file, std::string checksum, std::int64_t start = 0)
{
    Engine::Data data;
    data.mUrl = std::move(url);
    data.mFile = file.string();
    data.mChecksum = std::move(checksum);
    data.mSize = 12345;
    data.mStartingPosition = start;
    return data;
}

ContentOptions Slow()
{
    ContentOptions options;
    // 8192-byte writes with a 10 ms pause each: 1 MiB takes 128 writes, about 1.3 s, and 2 MiB
    // about 2.6 s.
    options.writeSize = 8192;
    options.pause = std::chrono::milliseconds(10);
    return options;
}

} // namespace

TEST(DownloaderBackgrounder, DownloadsResumesAndVerifies)
{
    std::string const content = TestContent(40000, 3);
    std::string const md5 = Md5(content);
    struct Case
    {
        char const* rule;
        ContentOptions options;
        std::optional<std::string> onDisk; // the file before the order
        std::int64_t start;
        std::string checksum;
        int status;
        std::string range;  // the Range header sent; empty for none
        std::string record; // a record the job must write; empty for none
        bool verified;      // whether the file must end identical to the content
    };
    ContentOptions const plain;
    ContentOptions noRange;
    noRange.honourRange = false;
    ContentOptions cut;
    cut.sendLimit = 30000;
    ContentOptions closeDelimited;
    closeDelimited.framing = ContentOptions::Framing::CloseDelimited;
    // An uppercase copy of the digest, for the case showing that the checksum comparison is
    // case-sensitive.
    std::string const upper = [&] {
        std::string text = md5;
        for (char& c : text) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return text;
    }();

    // Worked cases: with 5000 bytes on disk and start 5000, "bytes=5000-" is sent; with 7000 bytes
    // on disk and start 5000, no Range is sent and the whole file is fetched; with all 40000 bytes
    // on disk, the request for "bytes=40000-" is answered 416 and the file is verified with
    // nothing fetched.
    Case const cases[] = {
        {"fresh download", plain, std::nullopt, 0, md5, Engine::kVerified, "", "Comparison :0", true},
        {"resume of a 5000-byte partial file", plain, content.substr(0, 5000), 5000, md5, Engine::kVerified,
         "bytes=5000-", "Comparison :0", true},
        {"partial file of the wrong length is fetched whole", plain, std::string(7000, 'x'), 5000, md5,
         Engine::kVerified, "", "Comparison :0", true},
        {"complete file answered with 416 is verified at once", plain, content, 40000, md5, Engine::kVerified,
         "bytes=40000-", "Comparison :0", true},
        // Start plus the whole length equals what lands on disk, so the size alone cannot tell.
        {"server ignoring Range: the whole body after the part is rejected", noRange, content.substr(0, 5000), 5000,
         md5, Engine::kFailed, "bytes=5000-", "The checksum of ", false},
        {"body cut short: the size check rejects it", cut, std::nullopt, 0, md5, Engine::kFailed, "", "The size of ",
         false},
        {"checksum published in capitals never matches", plain, std::nullopt, 0, upper, Engine::kFailed, "",
         "The checksum of ", true},
        {"no Content-Length: the checksum decides", closeDelimited, std::nullopt, 0, md5, Engine::kVerified, "",
         "Invalid expected size for ", true},
        {"no Content-Length and a wrong checksum", closeDelimited, std::nullopt, 0, Md5("other"), Engine::kFailed, "",
         "The checksum of ", true},
        {"no published checksum is never verified", plain, std::nullopt, 0, "", Engine::kFailed, "",
         "Invalid expected checksum for ", true},
    };
    for (Case const& c : cases) {
        // Each case gets its own server, so RequestCount and LastRequest see only that case's
        // traffic.
        TestHttpServer server(ServeContent(content, c.options));
        TempDir dir;
        auto const file = dir.Path() / "Corvane.dmg";
        if (c.onDisk) {
            dir.Write("Corvane.dmg", *c.onDisk);
        }
        LogCapture log;
        {
            // The engine lives only inside this block, so its thread has ended before the server
            // and the file are inspected.
            Engine engine("Corvane");
            engine.StartDownload(Order(server.Url("/dl/Corvane.dmg"), file, c.checksum, c.start));
            EXPECT_EQ(WaitForEnd(engine), c.status) << c.rule << "\n" << log.Dump();
            EXPECT_TRUE(engine.HasStopped()) << c.rule;
            if (c.status == Engine::kVerified) {
                EXPECT_EQ(engine.GetComputedChecksum(), md5) << c.rule;
                // Progress is checked only when the answer carried its length and something was
                // left to fetch, so the no-Content-Length and 416 cases are skipped.
                if (c.options.framing == plain.framing && c.start < static_cast<std::int64_t>(content.size())) {
                    EXPECT_DOUBLE_EQ(engine.GetProgress(), 1.0) << c.rule;
                }
            }
        }
        // Each order makes exactly one request, with no retry after a failure.
        EXPECT_EQ(server.RequestCount(), 1u) << c.rule;
        EXPECT_EQ(server.LastRequest().Header("Range"), c.range) << c.rule;
        EXPECT_EQ(server.LastRequest().uri, "/dl/Corvane.dmg") << c.rule;
        if (c.verified) {
            EXPECT_TRUE(ReadFile(file) == content) << c.rule << ": file differs from the source";
        }
        if (!c.record.empty()) {
            EXPECT_TRUE(log.Contains(c.record)) << c.rule << "\n" << log.Dump();
        }
    }
}

TEST(DownloaderBackgrounder, VerificationRecordsNameTheFileAndTheFigures)
{
    std::string const content = "installer bytes";
    TestHttpServer server(ServeContent(content));
    TempDir dir;
    auto const file = dir.Path() / "Corvane.dmg";
    LogCapture log;
    Engine engine("Corvane");

    // The five-argument form takes URL, file, checksum, size and start; 15 is the length of the
    // content.
    engine.StartDownload(server.Url("/Corvane.dmg"), file.string(), "", 15, 0);
    ASSERT_EQ(WaitForEnd(engine), Engine::kFailed);
    // The empty expected checksum shows up as "()" in the record.
    EXPECT_TRUE(log.Contains("Invalid expected checksum for \"" + file.string() + "\" ()")) << log.Dump();
    EXPECT_TRUE(engine.GetComputedChecksum().empty());

    // The same engine takes a new order once the previous one has ended.
    engine.StartDownload(server.Url("/Corvane.dmg"), file.string(), Md5("something else"), 15, 0);
    ASSERT_EQ(WaitForEnd(engine), Engine::kFailed);
    EXPECT_TRUE(log.Contains("Expected checksum is : '" + Md5("something else") + "'")) << log.Dump();
    EXPECT_TRUE(log.Contains("Computed checksum is : '" + Md5(content) + "'")) << log.Dump();
    // A mismatch is logged as "Comparison :1", where a match gives "Comparison :0".
    EXPECT_TRUE(log.Contains("Comparison :1")) << log.Dump();
    EXPECT_TRUE(log.Contains("The checksum of \"" + file.string() + "\" is " + Md5(content) + " while "
                             + Md5("something else") + " is expected"))
        << log.Dump();
    EXPECT_TRUE(log.Contains("File transfer complete"));
    // A file that fails verification is left on disk.
    EXPECT_EQ(ReadFile(file), content) << "a rejected file stays where it is";
}

TEST(DownloaderBackgrounder, UnusableAnswerOrDestinationFailsWithoutVerifying)
{
    std::string const content = TestContent(20000);
    TestHttpServer found(ServeContent(content));
    TestHttpServer missing(Answer(404, "not found"));
    TempDir dir;
    auto const inFolderThatIsMissing = dir.Path() / "no-such-folder" / "Corvane.dmg";
    boost::filesystem::create_directories(dir.Path() / "a-folder.dmg");
    struct Case
    {
        std::string url;
        boost::filesystem::path file;
        std::string record;
        std::size_t requestsAtFound;
        char const* rule;
    } const cases[] = {
        {missing.Url("/Corvane.dmg"), dir.Path() / "404.dmg", "No usable answer from the server for ", 0, "404 answer"},
        {found.Url("/Corvane.dmg"), inFolderThatIsMissing, "Cannot open \"" + inFolderThatIsMissing.string(), 0,
         "destination cannot be opened: nothing is fetched"},
        {found.Url("/Corvane.dmg"), dir.Path() / "a-folder.dmg", "Error occurred while downloading ", 0,
         "destination is a folder"},
        {"http://127.0.0.1:1/%zz", dir.Path() / "bad.dmg", "Error occurred while downloading ", 0,
         "URL that does not parse"},
    };
    // The last case's URL holds the invalid escape %zz. Every case expects the found server to get
    // no request: the 404 goes to the other server, and the other failures happen before anything
    // is fetched.
    for (Case const& c : cases) {
        LogCapture log;
        Engine engine("Corvane");
        engine.StartDownload(Order(c.url, c.file, Md5(content)));
        EXPECT_EQ(WaitForEnd(engine), Engine::kFailed) << c.rule << "\n" << log.Dump();
        EXPECT_TRUE(log.Contains(c.record)) << c.rule << "\n" << log.Dump();
        EXPECT_FALSE(log.Contains("Expected checksum is")) << c.rule << ": verification must not run";
        EXPECT_EQ(found.RequestCount(), c.requestsAtFound) << c.rule;
    }
    // A folder standing in the destination's place is not removed.
    EXPECT_TRUE(boost::filesystem::is_directory(dir.Path() / "a-folder.dmg")) << "a folder in the way is left alone";
}

TEST(DownloaderBackgrounder, UrlWithoutSchemeIsHttpAndFtpDoesNothing)
{
    std::string const content = TestContent(1000);
    TestHttpServer server(ServeContent(content));
    TempDir dir;
    Engine engine("Corvane");

    // The uppercase FTP scheme leaves the engine in kQueued, with nothing fetched and no file
    // created.
    engine.StartDownload(Order("FTP://" + server.Authority() + "/ftp.dmg", dir.Path() / "ftp.dmg", Md5(content)));
    EXPECT_EQ(engine.GetStatus(), Engine::kQueued);
    // An authority without a scheme is fetched over HTTP.
    engine.StartDownload(Order(server.Authority() + "/plain.dmg", dir.Path() / "plain.dmg", Md5(content)));
    EXPECT_EQ(WaitForEnd(engine), Engine::kVerified);

    EXPECT_EQ(server.RequestCount(), 1u) << "the ftp order transferred nothing";
    EXPECT_EQ(server.LastRequest().uri, "/plain.dmg");
    EXPECT_FALSE(boost::filesystem::exists(dir.Path() / "ftp.dmg"));
}

TEST(DownloaderBackgrounder, StoppedDownloadKeepsItsPartAndResumesToAnIdenticalFile)
{
    std::string const content = TestContent(1 << 20, 11);
    std::atomic<bool> slow{true};
    TestHttpServer server([&](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
        ServeContent(content, slow ? Slow() : ContentOptions())(request, response);
    });
    TempDir dir;
    auto const file = dir.Path() / "Corvane.dmg";
    Engine engine("Corvane");

    // Stopping an idle engine changes nothing, whether or not it waits.
    engine.StopDownload(false); // idle: nothing is remembered
    engine.StopDownload(true);  // idle: returns at once
    EXPECT_EQ(engine.GetStatus(), Engine::kQueued);

    engine.StartDownload(Order(server.Url("/Corvane.dmg"), file, Md5(content)));
    ASSERT_TRUE(WaitForBytes(engine, file, 100000));
    // StopDownload(true) returns only after the job has ended, which the next line checks.
    engine.StopDownload(true);
    EXPECT_EQ(engine.GetStatus(), Engine::kStopped) << "the job ended before StopDownload(true) returned";
    auto const partial = static_cast<std::int64_t>(boost::filesystem::file_size(file));
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, static_cast<std::int64_t>(content.size())) << "the stop landed mid-way";
    // The kept part must be an exact prefix of the content, so resuming from its length yields the
    // whole file.
    EXPECT_TRUE(ReadFile(file) == content.substr(0, static_cast<std::size_t>(partial)));
    EXPECT_GT(engine.GetProgress(), 0.0);
    EXPECT_LT(engine.GetProgress(), 1.0);

    // The server reads the flag for each request, so the resumed transfer runs at full speed.
    slow = false;
    // The start position is the kept length, so the request carries "bytes=<partial>-".
    engine.StartDownload(Order(server.Url("/Corvane.dmg"), file, Md5(content), partial));
    EXPECT_EQ(WaitForEnd(engine), Engine::kVerified);
    EXPECT_EQ(server.LastRequest().Header("Range"), "bytes=" + std::to_string(partial) + "-");
    EXPECT_TRUE(ReadFile(file) == content) << "resumed file differs from the source";
}

TEST(DownloaderBackgrounder, DestructionDuringADownloadEndsItWithinAboutAChunk)
{
    std::string const content = TestContent(2 << 20, 5);
    TestHttpServer server(ServeContent(content, Slow()));
    TempDir dir;
    auto const running = dir.Path() / "running.dmg";
    auto const queued = dir.Path() / "queued.dmg";
    auto engine = std::make_unique<Engine>("Corvane");
    engine->StartDownload(Order(server.Url("/Corvane.dmg"), running, Md5(content)));
    ASSERT_TRUE(WaitForBytes(*engine, running, 50000));
    // A second order waits behind the first; it must not start while the engine goes.
    engine->StartDownload(Order(server.Url("/Corvane.dmg"), queued, Md5(content)));

    auto const start = std::chrono::steady_clock::now();
    // Destroying the engine mid-transfer must return within about one slow chunk, far short of the
    // full transfer.
    engine.reset();
    auto const took = std::chrono::steady_clock::now() - start;

    // The whole transfer would take about 2.5 s at this pace.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    auto const size = boost::filesystem::file_size(running);
    // Waiting 200 ms and comparing sizes shows that no thread still writes to the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(boost::filesystem::file_size(running), size) << "nothing writes to the file any more";
    EXPECT_LT(size, content.size());
    // The second order must never have started, so the server saw only one request.
    EXPECT_FALSE(boost::filesystem::exists(queued)) << "the queued order never ran";
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(DownloaderBackgrounder, PasswordOfTheUrlNeverReachesTheLog)
{
    std::string const content = TestContent(3000);
    TestHttpServer server(ServeContent(content));
    TestHttpServer missing(Answer(404, ""));
    TempDir dir;
    LogCapture log;
    {
        Engine engine("Corvane");
        // The URL carries a user and password, and each of the three orders must keep the password
        // out of every log record.
        engine.StartDownload(
            Order("http://bob:hunter2@" + server.Authority() + "/a.dmg", dir.Path() / "a.dmg", Md5(content)));
        EXPECT_EQ(WaitForEnd(engine), Engine::kVerified);
        engine.StartDownload(
            Order("http://bob:hunter2@" + missing.Authority() + "/b.dmg", dir.Path() / "b.dmg", Md5(content)));
        EXPECT_EQ(WaitForEnd(engine), Engine::kFailed);
        engine.StartDownload(Order("http://bob:hunter2@" + server.Authority() + "/%zz", dir.Path() / "c.dmg", ""));
        EXPECT_EQ(WaitForEnd(engine), Engine::kFailed);
    }
    // The credentials are still sent to the server in the Authorization header.
    EXPECT_FALSE(server.LastRequest().Header("Authorization").empty());
    for (CapturedRecord const& record : log.Records()) {
        EXPECT_EQ(record.message.find("hunter2"), std::string::npos) << record.message;
    }
    // The logged URL keeps the user name and drops the password.
    EXPECT_TRUE(log.Contains("  * download url:http://bob@" + server.Authority() + "/a.dmg")) << log.Dump();
    EXPECT_TRUE(log.Contains("Error occurred while downloading http://bob@")) << log.Dump();
}
