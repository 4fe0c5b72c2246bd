#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <boost/log/core.hpp>

#include "LogCapture.h"
#include "UpdateManagerFixture.h"
#include "UpdateManagerLog.h"

using namespace Corvane::UpdateManager;
using namespace Corvane::Testing;
using Manager = Corvane::UpdateManager::UpdateManager;

namespace {

char const* const kSku = "sample";

class UpdateManagerTest : public ::testing::Test
{
protected:
    // mTemp is declared before mHome, so it is built first and its path exists when HOME is
    // pointed at it. Downloads and the log folder then both land inside the temporary folder.
    UpdateManagerTest() : mHome("HOME", mTemp.Path().c_str()) { boost::filesystem::create_directories(Downloads()); }

    boost::filesystem::path Downloads() const { return mTemp.Path() / "Downloads"; }

    // A manager that knows `kSku` as an additional (not installed) product.
    std::unique_ptr<Manager> MakeManager(std::string const& server)
    {
        auto manager = std::make_unique<Manager>("", server);
        manager->SetAdditionalProducts({kSku});
        mRecorder.Listen(*manager);
        return manager;
    }

    ReleaseServer::Release SampleRelease(std::size_t size = 100000)
    {
        ReleaseServer::Release release;
        release.content = TestContent(size, 7);
        return release;
    }

    UpdateStatus Status(Manager const& manager) const { return manager.GetProduct(kSku).installer.GetStatus(); }

    TempDir mTemp;
    ScopedEnv mHome;
    // Clears any OS version override from the outer environment, so the release's OS range is
    // checked against the real system.
    ScopedEnv mOs{"CORVANE_UPDATER_OS_VERSION", nullptr};
    EventRecorder mRecorder;
};

} // namespace

TEST_F(UpdateManagerTest, FreshProductIsDownloadedVerifiedAndConfirmed)
{
    ReleaseServer server;
    ReleaseServer::Release const release = SampleRelease();
    server.SetRelease(kSku, release);
    LogCapture log;
    auto manager = MakeManager(server.BaseUrl());

    manager->Update(kSku);
    ASSERT_EQ(manager->Count(), 1);
    EXPECT_EQ(Status(*manager), UpdateNeeded);
    // A first query raises one product change and then one list change.
    EXPECT_EQ(mRecorder.mEvents, (std::vector<std::string>{"changed:sample", "list"}));
    EXPECT_EQ(server.Requests().at(0).uri, "/api/resources/soft/sample/mac/latest");
    EXPECT_EQ(manager->GetProduct(kSku).installer.GetFile(), Downloads() / "Sample.dmg");
    // The installer file name comes from the last segment of the installer path. An additional,
    // uninstalled product reports the local version "not_installed".
    EXPECT_EQ(manager->GetProduct(kSku).description.mLocalVersion, "not_installed");

    mRecorder.mEvents.clear();
    ASSERT_TRUE(manager->LaunchDownload(kSku, true));
    // LaunchDownload sets DownloadInProgress right away; the download itself finishes on a
    // background path that the passes observe.
    EXPECT_EQ(Status(*manager), DownloadInProgress);
    ASSERT_TRUE(PollUntil(*manager, [&] { return Status(*manager) != DownloadInProgress; }));
    EXPECT_EQ(Status(*manager), InstallerAvailable);

    EXPECT_EQ(ReadFile(Downloads() / "Sample.dmg"), release.content);
    // After verification a confirm file records the size as a string (here 100000) and the MD5 of
    // the content, in this exact JSON layout.
    EXPECT_EQ(ReadFile(Downloads() / "Sample.dmg.confirm"),
              "{\n    \"size\": \"100000\",\n    \"checksum\": \"" + Md5(release.content) + "\"\n}\n");
    // Only the completed progress event is listed; incomplete ones are counted in mProgressEvents
    // instead.
    EXPECT_EQ(mRecorder.mEvents, (std::vector<std::string>{"progress:sample:100.000000:complete", "changed:sample"}));
    EXPECT_TRUE(log.Contains("State for product Sample Product (sku=sample) switch from download in progress to "
                             "installer available"))
        << log.Dump();

    // A verified installer stays available on later passes.
    PollUntil(
        *manager, [] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(Status(*manager), InstallerAvailable);
}

TEST_F(UpdateManagerTest, WrongChecksumFailsAndLaunchDownloadStartsAgainFromNothing)
{
    ReleaseServer server;
    ReleaseServer::Release release = SampleRelease();
    // A 32-character checksum that differs from the content's MD5 makes verification fail.
    release.checksum = std::string(32, '0');
    server.SetRelease(kSku, release);
    auto manager = MakeManager(server.BaseUrl());
    manager->Update(kSku);

    ASSERT_TRUE(manager->LaunchDownload(kSku, false));
    ASSERT_TRUE(PollUntil(*manager, [&] { return Status(*manager) != DownloadInProgress; }));
    EXPECT_EQ(Status(*manager), DownloadFailed);
    EXPECT_TRUE(boost::filesystem::exists(Downloads() / "Sample.dmg")) << "a rejected file stays until cancelled";

    // Counting requests before the relaunch shows that exactly one new installer request is made,
    // and that it has no Range header. So the rejected file was deleted and downloaded again from
    // byte 0.
    std::size_t const before = server.Requests().size();
    ASSERT_TRUE(manager->LaunchDownload(kSku, false)) << "a failed download may be launched again";
    ASSERT_TRUE(PollUntil(*manager, [&] { return Status(*manager) != DownloadInProgress; }));
    EXPECT_EQ(Status(*manager), DownloadFailed);
    std::vector<RecordedRequest> const requests = server.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_FALSE(requests.back().HasHeader("Range")) << "the failed file was deleted, not resumed";
}

TEST_F(UpdateManagerTest, StoppedDownloadPausesAndResumesWithRange)
{
    ReleaseServer server;
    // 400000 bytes with a 20 ms pause per 8 KiB is about 49 chunks, roughly one second, which
    // leaves time to stop the download midway.
    ReleaseServer::Release const release = SampleRelease(400000);
    server.SetRelease(kSku, release);
    server.SetInstallerPause(std::chrono::milliseconds(20));
    auto manager = MakeManager(server.BaseUrl());
    manager->Update(kSku);

    ASSERT_TRUE(manager->LaunchDownload(kSku, false));
    ASSERT_TRUE(PollUntil(*manager, [&] { return manager->GetProduct(kSku).downloader->GetProgress() > 0.1; }));
    EXPECT_TRUE(manager->IsDownloading(kSku));
    EXPECT_GT(mRecorder.mProgressEvents, 0) << "each pass while downloading raises a progress event";
    ASSERT_TRUE(manager->StopDownload(kSku, true));
    ASSERT_TRUE(PollUntil(*manager, [&] { return Status(*manager) != DownloadInProgress; }));
    EXPECT_EQ(Status(*manager), DownloadPaused);

    // The partial file must be strictly between empty and complete for the resume to be
    // meaningful.
    std::int64_t const partial = static_cast<std::int64_t>(boost::filesystem::file_size(Downloads() / "Sample.dmg"));
    ASSERT_GT(partial, 0);
    ASSERT_LT(partial, 400000);
    PollUntil(
        *manager, [] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(Status(*manager), DownloadPaused) << "a paused download stays paused on later passes";
    // The starting position for the next download is the size of the partial file already on disk.
    EXPECT_EQ(manager->GetProduct(kSku).installer.GetStartingPosition(), partial);

    server.SetInstallerPause(std::chrono::milliseconds(0));
    ASSERT_TRUE(manager->LaunchDownload(kSku, false));
    ASSERT_TRUE(PollUntil(*manager, [&] { return Status(*manager) != DownloadInProgress; }));
    EXPECT_EQ(Status(*manager), InstallerAvailable);
    // The resume asks only for the missing tail; with partial = 150000 the header would be
    // "bytes=150000-".
    EXPECT_EQ(server.Requests().back().Header("Range"), "bytes=" + std::to_string(partial) + "-");
    EXPECT_EQ(ReadFile(Downloads() / "Sample.dmg"), release.content);
}

TEST_F(UpdateManagerTest, UnreachableServerLeavesEveryProductUnknownAfterOneAttempt)
{
    LogCapture log;
    // Nothing is expected to answer on port 1 of the loopback address, so the first query fails.
    auto manager = std::make_unique<Manager>("", "http://127.0.0.1:1");
    manager->SetAdditionalProducts({"a", "b", "c"});
    manager->Update();
    ASSERT_EQ(manager->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(manager->Product(i).installer.GetStatus(), Unknown);
        EXPECT_EQ(manager->Product(i).description.mVersion, "");
    }
    std::vector<CapturedRecord> const records = log.Records();
    auto const count = [&](std::string const& text) {
        return std::count_if(records.begin(), records.end(),
                             [&](CapturedRecord const& r) { return r.message.find(text) == 0; });
    };
    // One failed connection ends the pass: the error is logged once, and the other two products
    // are never queried and stay Unknown.
    EXPECT_EQ(count("Connection to server error:"), 1) << "the remaining products are not queried";
    EXPECT_EQ(count("Could not connect to resources server."), 1);
}

TEST_F(UpdateManagerTest, OsOutsideTheRangeGivesStatusTen)
{
    // 10.13.6 is above the release's maximum of 10.12, so the product gets OsNotSupported on
    // query.
    ScopedEnv os("CORVANE_UPDATER_OS_VERSION", "10.13.6");
    ReleaseServer server;
    ReleaseServer::Release release = SampleRelease();
    release.maxOs = "10.12";
    server.SetRelease(kSku, release);
    auto manager = MakeManager(server.BaseUrl());
    manager->Update(kSku);
    EXPECT_EQ(Status(*manager), OsNotSupported);
    PollUntil(
        *manager, [] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(Status(*manager), OsNotSupported) << "the state pass leaves status 10 alone";
    manager->Update(kSku);
    EXPECT_EQ(Status(*manager), OsNotSupported) << "a refresh computes it again";
}

TEST_F(UpdateManagerTest, NewerDescriptionDuringDownloadRefreshesTheProductOnceVerified)
{
    ReleaseServer server;
    // 200000 bytes at 10 ms per 8 KiB is about 25 chunks, roughly 0.25 s, so the download is still
    // running when the second release is published.
    ReleaseServer::Release first = SampleRelease(200000);
    server.SetRelease(kSku, first);
    server.SetInstallerPause(std::chrono::milliseconds(10));
    auto manager = MakeManager(server.BaseUrl());
    manager->Update(kSku);
    ASSERT_TRUE(manager->LaunchDownload(kSku, false));

    ReleaseServer::Release second = first;
    second.version = "3.0";
    second.path = "/files/Sample-3.dmg";
    server.SetRelease(kSku, second);
    // While a download runs, Update leaves the file and status alone. The newer description is
    // applied once the download is verified, giving a new URL and file. Sample-3.dmg does not
    // exist yet, so the status becomes UpdateNeeded.
    manager->Update(kSku);
    EXPECT_EQ(manager->GetProduct(kSku).installer.GetFile(), Downloads() / "Sample.dmg")
        << "a running download keeps its file";
    EXPECT_EQ(Status(*manager), DownloadInProgress);

    ASSERT_TRUE(PollUntil(*manager, [&] { return Status(*manager) != DownloadInProgress; }));
    EXPECT_EQ(manager->GetProduct(kSku).installer.GetDownloadURL(), server.InstallerUrl("/files/Sample-3.dmg"));
    EXPECT_EQ(manager->GetProduct(kSku).installer.GetFile(), Downloads() / "Sample-3.dmg");
    EXPECT_EQ(Status(*manager), UpdateNeeded) << "the newer release has not been downloaded yet";
}

TEST_F(UpdateManagerTest, LogDataWritesTheProductBlockToTheLogFile)
{
    ReleaseServer server;
    server.SetRelease(kSku, SampleRelease());
    auto manager = MakeManager(server.BaseUrl());
    manager->Update(kSku);
    // Flushing the log core makes sure the product block is in the file before it is read.
    boost::log::core::get()->flush();

    std::string const content = ReadFile(mTemp.Path() / "updatemanager" / "logs" / "updatemanager_0.log");
    std::vector<std::string> messages;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) {
        // Only info messages on the app channel are kept; 10 is the length of "|  <info> ", so the
        // substring is the bare message.
        std::string::size_type const mark = line.find("|  <info> ");
        if (line.find("| app      |") != std::string::npos && mark != std::string::npos) {
            messages.push_back(line.substr(mark + 10));
        }
    }
    std::string const url = server.InstallerUrl("/files/Sample.dmg");
    std::vector<std::string> const expected = {
        "Local computed data:",
        "  Sample Product",
        "\tURL:            " + url,
        "\tLatest Version: 2.0",
        "\tSKU:            sample",
        "\tInstaller URL:           " + url,
        "\tInstaller file:          \"" + (Downloads() / "Sample.dmg").string() + "\"",
        "\tInstaller status:        update needed",
        "\tLocal version: not_installed",
    };
    auto const start = std::find(messages.begin(), messages.end(), "Local computed data:");
    ASSERT_NE(start, messages.end()) << content;
    // The std::min guard keeps the slice inside the vector when fewer than nine messages follow
    // the block's start.
    EXPECT_EQ(std::vector<std::string>(start, std::min(messages.end(), start + 9)), expected);
    EXPECT_EQ(messages.at(3), "Initialize UpdateManager") << "after the three banner lines";
}

TEST_F(UpdateManagerTest, ControlOperationsOnUnknownProductsAndWrongStatuses)
{
    ReleaseServer server;
    ReleaseServer::Release release = SampleRelease();
    server.SetRelease(kSku, release);
    LogCapture log;
    auto manager = MakeManager(server.BaseUrl());

    // Every control call on an unknown SKU returns false, and three of them log why.
    EXPECT_FALSE(manager->LaunchDownload("nope", false));
    EXPECT_FALSE(manager->StopDownload("nope", false));
    EXPECT_FALSE(manager->CancelDownload("nope"));
    EXPECT_FALSE(manager->LaunchInstall("nope", true));
    EXPECT_FALSE(manager->IsDownloading("nope"));
    for (char const* text : {"Could not find product info for nope while launching download",
                             "Could not find product info for nope while stopping download",
                             "Could not find product info for nope while launching install"}) {
        EXPECT_TRUE(log.Contains(text)) << text;
    }
    try {
        manager->GetProduct("nope");
        ADD_FAILURE() << "GetProduct of an unknown SKU must throw";
    } catch (std::out_of_range const& e) {
        // The message is the standard library's map::at text, which shows that GetProduct looks
        // the SKU up with map::at.
        EXPECT_STREQ(e.what(), "map::at:  key not found");
    }

    manager->Update(kSku);
    // Right after the query the status is UpdateNeeded, so a silent install has nothing to run and
    // is refused.
    EXPECT_FALSE(manager->LaunchInstall(kSku, true));
    EXPECT_TRUE(
        log.Contains("Attempt to launch installer for Sample Product (sample) but installer is not available."));

    // Up to date: a plain launch is refused, a forced one goes ahead.
    manager->Create(kSku, "2.0");
    EXPECT_EQ(Status(*manager), UpToDate);
    EXPECT_FALSE(manager->LaunchDownload(kSku, false));
    EXPECT_TRUE(log.Contains("Attempt to launch download for Sample Product (sample) but status is up-to-date"));
    // A forced launch ignores UpToDate and starts the download anyway.
    EXPECT_TRUE(manager->LaunchDownload(kSku, true));
    EXPECT_EQ(Status(*manager), DownloadInProgress);
}

TEST_F(UpdateManagerTest, InstallerUrlNamingNoFileFailsCleanlyAndKeepsTheDownloadsFolder)
{
    ReleaseServer server;
    ReleaseServer::Release release = SampleRelease();
    // A path ending in '/' gives no file name, so the product is left with an empty installer
    // file.
    release.path = "/files/";
    server.SetRelease(kSku, release);
    LogCapture log;
    auto manager = MakeManager(server.BaseUrl());
    manager->Update(kSku);
    EXPECT_TRUE(manager->GetProduct(kSku).installer.GetFile().empty());
    // URLs ending in "/", "/." or "/..", and the empty URL, all give an empty path. A query string
    // is kept as part of the file name.
    for (char const* url : {"http://h/a/", "http://h/a/.", "http://h/a/..", ""}) {
        EXPECT_TRUE(manager->GetOutputFileFromUrl(url).empty()) << url;
    }
    EXPECT_EQ(manager->GetOutputFileFromUrl("Setup.dmg?x=1"), Downloads() / "Setup.dmg?x=1");

    // With no file to write to, even a forced launch fails and sets DownloadFailed. Cancelling
    // afterwards succeeds and leaves the Downloads folder in place.
    EXPECT_FALSE(manager->LaunchDownload(kSku, true));
    EXPECT_EQ(Status(*manager), DownloadFailed);
    EXPECT_TRUE(log.Contains("the installer URL names no file")) << log.Dump();
    EXPECT_TRUE(manager->CancelDownload(kSku));
    EXPECT_TRUE(boost::filesystem::is_directory(Downloads()));
}

TEST_F(UpdateManagerTest, ResourceUrlThatDoesNotParseFailsOnlyThatProduct)
{
    ReleaseServer server;
    server.SetRelease("good", SampleRelease());
    LogCapture log;
    auto manager = std::make_unique<Manager>("", server.BaseUrl());
    // "bad%zz" holds an invalid percent escape, so its resource URL does not parse. Only that
    // product stays Unknown, while "good" is still queried in the same Update.
    manager->SetAdditionalProducts({"bad%zz", "good"});
    EXPECT_NO_THROW(manager->Update());
    ASSERT_EQ(manager->Count(), 2);
    EXPECT_EQ(manager->GetProduct("bad%zz").installer.GetStatus(), Unknown);
    EXPECT_EQ(manager->GetProduct("good").installer.GetStatus(), UpdateNeeded);
    EXPECT_TRUE(log.Contains("Could not get product information for bad%zz: ")) << log.Dump();
}

TEST_F(UpdateManagerTest, OfflineModeQueriesNothing)
{
    ReleaseServer server;
    server.SetRelease(kSku, SampleRelease());
    auto manager = MakeManager(server.BaseUrl());
    // In offline mode no request reaches the server, and the product keeps its Unknown status and
    // empty version.
    manager->SetOnlineMode(false);
    manager->Update(kSku);
    EXPECT_EQ(server.Requests().size(), 0u);
    EXPECT_EQ(Status(*manager), Unknown);
    EXPECT_EQ(manager->GetProduct(kSku).description.mVersion, "");

    // Update with a SKU that is neither installed nor additional adds nothing.
    manager->Update("not-additional");
    EXPECT_EQ(manager->Count(), 1) << "a SKU neither installed nor additional is not queried";
}

TEST(ProductModel, CopiesShareOneDownloader)
{
    ProductDescription description;
    description.mName = "P";
    ProductModel original(description);
    // A described ProductModel owns a downloader through a shared_ptr, and the weak_ptr tracks
    // when the last owner lets it go.
    ASSERT_NE(original.downloader, nullptr);
    std::weak_ptr<DownloaderBackgrounder> watch = original.downloader;
    {
        ProductModel copy;
        // A default-constructed ProductModel's installer starts in the Error status.
        EXPECT_EQ(copy.installer.GetStatus(), Error);
        copy = original;
        EXPECT_EQ(copy.downloader, original.downloader);
    }
    EXPECT_FALSE(watch.expired()) << "destroying a copy leaves the downloader alive";
    // The copy is already gone, so replacing original drops the last reference and destroys the
    // downloader.
    original = ProductModel();
    EXPECT_TRUE(watch.expired()) << "the last holder destroys it";
}
