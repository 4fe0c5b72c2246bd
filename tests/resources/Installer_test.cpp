/*
 * Tests how Installer computes its status and how it handles its confirm file, the JSON file
 * "<installer>.confirm" that records a size and a checksum. A parameterised table drives the
 * five-argument constructor with a local and a latest version plus files placed on disk. For each
 * row it checks the status, the resume position, whether the confirm file survives, and that the
 * installer file is untouched. Separate tests cover log messages, a download in progress, 64-bit
 * sizes, file-system errors, ConfirmDownload writing a file that ComputeStatus accepts,
 * ConfirmDownload failures, and construction, copying and accessors. Each test works in its own
 * TempDir.
 */
#include "Installer.h"

#include <optional>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TempDir.h"

namespace fs = boost::filesystem;
using namespace Corvane::UpdateManager;
using Corvane::Testing::LogCapture;
using Corvane::Testing::ReadFile;
using Corvane::Testing::TempDir;

namespace {

// The URL is never fetched. It only feeds the constructor and GetDownloadURL.
constexpr char const* kUrl = "http://127.0.0.1/Foo.dmg";

// One row of the status table: what is placed on disk, the versions passed to the constructor, and
// the expected results.
struct StatusCase
{
    char const* rule;
    char const* localVersion;
    char const* latestVersion;
    // For 0 or more, a file of that many 'a' bytes is written, so 0 still creates an empty file.
    long fileSize;                      // -1: no installer file
    std::optional<std::string> confirm; // content of the confirm file, if any
    UpdateStatus status;
    // The expected GetStartingPosition: the installer file's size when the download counts as
    // paused, otherwise 0.
    std::int64_t startingPosition;
    // Whether the confirm file must still exist afterwards, with its content unchanged.
    bool confirmKept;
};

// Inserts the raw JSON text for "size", so rows can record it quoted, unquoted, padded or
// malformed. For example, ConfirmSize("\"1000\"") records the size as the text "1000". The
// checksum is always "abc", so in the table only the size decides.
std::string ConfirmSize(std::string const& value)
{
    return "{\n    \"size\": " + value + ",\n    \"checksum\": \"abc\"\n}\n";
}

// clang-format off
StatusCase const kStatusCases[] = {
    {"an empty latest version is unknown, whatever lies on disk", "1.0", "", 1000, ConfirmSize("\"1000\""), Unknown, 0, true},
    {"a latest version without a dot is unknown", "not_installed", "7", -1, std::nullopt, Unknown, 0, false},
    {"an equal installed version is up to date", "1.2.3", "1.2.3", 1000, std::nullopt, UpToDate, 0, false},
    {"a newer installed version is up to date", "1.2.3", "1.2", -1, std::nullopt, UpToDate, 0, false},
    {"an older installed version needs an update", "1.2", "1.2.1", -1, std::nullopt, UpdateNeeded, 0, false},
    {"not installed and nothing on disk needs an update", "not_installed", "2.0", -1, std::nullopt, UpdateNeeded, 0, false},
    {"a lone confirm file is left in place", "1.0", "2.0", -1, ConfirmSize("\"1000\""), UpdateNeeded, 0, true},
    {"an installer file without confirm file is a paused download", "not_installed", "2.0", 1000, std::nullopt, DownloadPaused, 1000, false},
    {"a confirm file recording the size as text confirms", "not_installed", "2.0", 1000, ConfirmSize("\"1000\""), InstallerAvailable, 0, true},
    {"a confirm file recording the size as a number confirms", "not_installed", "2.0", 1000, ConfirmSize("1000"), InstallerAvailable, 0, true},
    {"blanks around the recorded size are allowed", "1.0", "2.0", 1000, ConfirmSize("\" 1000 \""), InstallerAvailable, 0, true},
    {"a different recorded size is stale", "not_installed", "2.0", 1000, ConfirmSize("\"999\""), DownloadPaused, 1000, false},
    {"a recorded size with trailing text is stale", "not_installed", "2.0", 1000, ConfirmSize("\"1000x\""), DownloadPaused, 1000, false},
    {"a recorded size beyond 64 bits is stale", "not_installed", "2.0", 1000, ConfirmSize("\"18446744073709552616\""), DownloadPaused, 1000, false},
    {"a confirm file without size is stale", "not_installed", "2.0", 1000, std::string("{\"checksum\": \"abc\"}"), DownloadPaused, 1000, false},
    {"a confirm file that is not JSON is stale", "not_installed", "2.0", 1000, std::string("size=1000"), DownloadPaused, 1000, false},
    {"an empty confirm file is stale", "not_installed", "2.0", 1000, std::string(), DownloadPaused, 1000, false},
    {"an empty installer file is never confirmed", "not_installed", "2.0", 0, ConfirmSize("\"0\""), DownloadPaused, 0, false},
    {"an unreadable installed version is unknown, but stale files are still cleaned", "abc", "2.0", 1000, ConfirmSize("\"999\""), Unknown, 1000, false},
    {"an empty installed version is unknown", "", "2.0", -1, std::nullopt, Unknown, 0, false},
};
// clang-format on

class ComputeStatusTable : public ::testing::TestWithParam<StatusCase>
{};

// Each row places its files in a fresh folder and builds the installer, and the constructor
// computes the status. For example, "a different recorded size is stale" puts a 1000-byte file
// beside a recorded size of "999". That gives DownloadPaused, a starting position of 1000, and a
// deleted confirm file.
TEST_P(ComputeStatusTable, FollowsVersionsAndDisk)
{
    StatusCase const& c = GetParam();
    TempDir dir;
    fs::path const file = dir.Path() / "Foo.dmg";
    if (c.fileSize >= 0) {
        dir.Write("Foo.dmg", std::string(static_cast<std::size_t>(c.fileSize), 'a'));
    }
    if (c.confirm) {
        dir.Write("Foo.dmg.confirm", *c.confirm);
    }

    // The five-argument constructor computes the status itself, so no separate ComputeStatus call
    // is needed.
    Installer installer(kUrl, file, Unknown, c.localVersion, c.latestVersion);

    EXPECT_EQ(c.status, installer.GetStatus()) << c.rule;
    EXPECT_EQ(c.startingPosition, installer.GetStartingPosition()) << c.rule;
    // In the table, a confirm file survives when there is no installer file or when it records the
    // size of a non-empty installer file. A stale one beside an installer file is deleted.
    EXPECT_EQ(c.confirmKept, fs::exists(installer.GetConfirmFile())) << c.rule;
    if (c.confirmKept) {
        // A surviving confirm file must be unchanged byte for byte.
        EXPECT_EQ(*c.confirm, ReadFile(installer.GetConfirmFile())) << c.rule;
    }
    if (c.fileSize >= 0) {
        // Computing the status never changes the installer file, even when it deletes the confirm
        // file.
        EXPECT_EQ(c.fileSize, static_cast<long>(fs::file_size(file)))
            << c.rule << ": the installer file is never touched";
    }
}

// Creates one test instance per table row.
INSTANTIATE_TEST_SUITE_P(Installer, ComputeStatusTable, ::testing::ValuesIn(kStatusCases));

// A confirm file that does not parse is stale, so the status is DownloadPaused. The log names the
// file followed at once by an opening parenthesis.
TEST(Installer, ComputeStatusLogsWhyAConfirmFileIsUnreadable)
{
    TempDir dir;
    dir.Write("Foo.dmg", "abc");
    fs::path const confirm = dir.Write("Foo.dmg.confirm", "{ not json");
    LogCapture log;

    Installer installer(kUrl, dir.Path() / "Foo.dmg", Unknown, "not_installed", "2.0");

    EXPECT_EQ(DownloadPaused, installer.GetStatus());
    EXPECT_TRUE(log.Contains("Error reading confirm file " + confirm.string() + "(")) << log.Dump();
}

// A DownloadInProgress status passed in is kept by both constructors, even with a 1000-byte file
// on disk, and the starting position stays 0.
TEST(Installer, ComputeStatusLeavesADownloadInProgressAlone)
{
    TempDir dir;
    dir.Write("Foo.dmg", std::string(1000, 'a'));

    Installer installer(kUrl, dir.Path() / "Foo.dmg", DownloadInProgress, "not_installed", "2.0");
    EXPECT_EQ(DownloadInProgress, installer.GetStatus());
    EXPECT_EQ(0, installer.GetStartingPosition());

    Installer withoutVersions(kUrl, dir.Path() / "Foo.dmg", DownloadInProgress);
    EXPECT_EQ(DownloadInProgress, withoutVersions.GetStatus());
}

TEST(Installer, ComputeStatusComparesSizesBeyond32Bits)
{
    // 5 GiB and 1 GiB differ by exactly 2^32: a size cut to 32 bits would match.
    struct
    {
        char const* recorded;
        UpdateStatus status;
    } const cases[] = {{"5368709120", InstallerAvailable}, {"1073741824", DownloadPaused}};
    for (auto const& c : cases) {
        TempDir dir;
        fs::path const file = dir.Write("Big.dmg", "");
        // resize_file extends the file to 5 GiB (5368709120 bytes) without writing data.
        fs::resize_file(file, 5368709120ULL); // sparse: no disk space used
        dir.Write("Big.dmg.confirm", ConfirmSize(std::string("\"") + c.recorded + "\""));

        Installer installer(kUrl, file, Unknown, "not_installed", "2.0");
        EXPECT_EQ(c.status, installer.GetStatus()) << "recorded " << c.recorded;
        // A paused download reports the full 5368709120 bytes as its starting position, which also
        // needs more than 32 bits.
        EXPECT_EQ(c.status == DownloadPaused ? 5368709120LL : 0, installer.GetStartingPosition());
    }
}

// Each case must finish in the constructor with a usable status. Errors from the file system are
// logged or absorbed.
TEST(Installer, ComputeStatusContainsFileSystemErrors)
{
    TempDir dir;
    LogCapture log;

    // A link that points at itself cannot be queried (ELOOP), unlike a missing file.
    fs::path const loopingFile = dir.Path() / "Loop.dmg";
    // A symlink to itself makes the existence check fail with ELOOP. The installer file counts as
    // absent (UpdateNeeded), and its confirm file is left in place.
    fs::create_symlink(loopingFile, loopingFile);
    dir.Write("Loop.dmg.confirm", ConfirmSize("\"3\""));
    Installer unqueryableFile(kUrl, loopingFile, Unknown, "not_installed", "2.0");
    EXPECT_EQ(UpdateNeeded, unqueryableFile.GetStatus());
    EXPECT_TRUE(fs::exists(unqueryableFile.GetConfirmFile()));
    EXPECT_TRUE(log.Contains("Failed to check file existance. (")) << log.Dump();

    // The installer file was found before the confirm file's test failed: partial.
    fs::path const file = dir.Write("Foo.dmg", "abc");
    // Now the confirm path is the looping link. The 3-byte installer file was already found, so
    // the status is DownloadPaused with a starting position of 3.
    fs::create_symlink(dir.Path() / "Foo.dmg.confirm", dir.Path() / "Foo.dmg.confirm");
    Installer unqueryableConfirm(kUrl, file, Unknown, "not_installed", "2.0");
    EXPECT_EQ(DownloadPaused, unqueryableConfirm.GetStatus());
    EXPECT_EQ(3, unqueryableConfirm.GetStartingPosition());

    // An installer path that names a folder has no size: nothing usable on disk.
    fs::create_directory(dir.Path() / "Folder.dmg");
    dir.Write("Folder.dmg.confirm", ConfirmSize("\"3\""));
    Installer folder(kUrl, dir.Path() / "Folder.dmg", Unknown, "not_installed", "2.0");
    EXPECT_EQ(UpdateNeeded, folder.GetStatus());
    EXPECT_EQ(0, folder.GetStartingPosition());
    // Once the confirm file is gone, recomputing still gives UpdateNeeded, so the folder alone
    // decides.
    fs::remove(dir.Path() / "Folder.dmg.confirm");
    folder.ComputeStatus("not_installed", "2.0");
    EXPECT_EQ(UpdateNeeded, folder.GetStatus());

    // A stale confirm "file" that cannot be removed (a folder with content) is reported.
    fs::path const stuck = dir.Write("Stuck.dmg.confirm/keep", "x").parent_path();
    dir.Write("Stuck.dmg", "abc");
    Installer stale(kUrl, dir.Path() / "Stuck.dmg", Unknown, "not_installed", "2.0");
    // The failed removal is logged, but the status still comes from the 3-byte installer file.
    EXPECT_EQ(DownloadPaused, stale.GetStatus());
    EXPECT_EQ(3, stale.GetStartingPosition());
    EXPECT_TRUE(log.Contains("Failed to remove the file " + stuck.string() + "(")) << log.Dump();
}

TEST(Installer, ConfirmDownloadWritesTheConfirmFileThatComputeStatusAccepts)
{
    TempDir dir;
    fs::path const file = dir.Write("Foo.dmg", std::string(1000, 'a'));
    // "old content" is not JSON, so the constructor finds this confirm file stale.
    dir.Write("Foo.dmg.confirm", "old content");

    Installer installer(kUrl, file, Unknown, "not_installed", "2.0");
    EXPECT_EQ(DownloadPaused, installer.GetStatus()) << "the old confirm file is stale";

    // With an empty argument, ConfirmDownload records a checksum it derives itself. The expected
    // string fixes that value for this 1000-byte file.
    installer.ConfirmDownload(std::string());
    EXPECT_EQ("{\n    \"size\": \"1000\",\n    \"checksum\": \"cabe45dcc9ae5b66ba86600cca6b8ba8\"\n}\n",
              ReadFile(installer.GetConfirmFile()));

    // A checksum that is given is written as it is and replaces the earlier file. The size is
    // again recorded as the quoted text "1000".
    installer.ConfirmDownload("abc");
    EXPECT_EQ("{\n    \"size\": \"1000\",\n    \"checksum\": \"abc\"\n}\n", ReadFile(installer.GetConfirmFile()));

    // Recomputing on the rewritten file accepts it: InstallerAvailable with a starting position of
    // 0.
    installer.ComputeStatus("not_installed", "2.0");
    EXPECT_EQ(InstallerAvailable, installer.GetStatus());
    EXPECT_EQ(0, installer.GetStartingPosition());

    std::vector<std::string> names;
    for (fs::directory_entry const& entry : fs::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only the installer and its confirm file remain, so the write leaves no temporary file
    // behind.
    EXPECT_EQ((std::vector<std::string>{"Foo.dmg", "Foo.dmg.confirm"}), names) << "no temporary file is left";
}

TEST(Installer, ConfirmDownloadFailuresAreLoggedAndLeaveNothingHalfWritten)
{
    TempDir dir;
    LogCapture log;

    // The confirm path is taken by a folder: the rename fails, nothing is left behind.
    fs::path const file = dir.Write("Foo.dmg", "abc");
    // A folder takes the confirm path, so the write cannot land there.
    fs::create_directory(dir.Path() / "Foo.dmg.confirm");
    Installer blocked(kUrl, file, UpdateNeeded);
    blocked.ConfirmDownload("abc");
    EXPECT_TRUE(fs::is_directory(blocked.GetConfirmFile()));
    // Exactly two entries remain, Foo.dmg and the Foo.dmg.confirm folder, so nothing half-written
    // is left.
    EXPECT_EQ(2, std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
    EXPECT_TRUE(log.Contains("Failed to write the confirm file ")) << log.Dump();

    // The installer path names a folder: its size cannot be read, the earlier file stays.
    fs::create_directory(dir.Path() / "Folder.dmg");
    fs::path const earlier = dir.Write("Folder.dmg.confirm", "earlier");
    // An installer path that is a folder has no size, so ConfirmDownload must leave the earlier
    // confirm file as it was.
    Installer folder(kUrl, dir.Path() / "Folder.dmg", UpdateNeeded);
    folder.ConfirmDownload("abc");
    EXPECT_EQ("earlier", ReadFile(earlier));

    // The folder itself is missing.
    Installer nowhere(kUrl, dir.Path() / "missing" / "Foo.dmg", UpdateNeeded);
    // When the parent folder is missing, nothing is created on the way.
    nowhere.ConfirmDownload("abc");
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

TEST(Installer, ConstructionAndAccessors)
{
    // A default-constructed installer has status Error, progress -1.0, starting position 0 and an
    // empty file path.
    Installer empty;
    EXPECT_EQ(Error, empty.GetStatus());
    EXPECT_EQ(-1.0, empty.GetProgress());
    EXPECT_EQ(0, empty.GetStartingPosition());
    EXPECT_TRUE(empty.GetFile().empty());

    TempDir dir;
    fs::path const file = dir.Write("Foo Bar.dmg", "abc");
    // Without versions the status becomes Unknown, replacing the UpdateNeeded that was passed in.
    // The confirm path is the file path plus ".confirm", spaces kept.
    Installer withoutVersions(kUrl, file, UpdateNeeded);
    EXPECT_EQ(Unknown, withoutVersions.GetStatus()) << "no latest version: unknown";
    EXPECT_EQ(kUrl, withoutVersions.GetDownloadURL());
    EXPECT_EQ(fs::path(file.string() + ".confirm"), withoutVersions.GetConfirmFile());

    Installer original(kUrl, file, Unknown, "not_installed", "2.0");
    original.SetSilent(true);
    // The copy keeps the status computed from the 3-byte file with no confirm file: DownloadPaused
    // at position 3.
    Installer copy(original);
    EXPECT_EQ(DownloadPaused, copy.GetStatus());
    EXPECT_EQ(3, copy.GetStartingPosition());
    EXPECT_EQ(file, copy.GetFile());

    Installer assigned;
    assigned = original;
    EXPECT_EQ(DownloadPaused, assigned.GetStatus());
    EXPECT_EQ(3, assigned.GetStartingPosition());

    assigned.SetURLAndFile("http://127.0.0.1/Other.dmg", dir.Path() / "Other.dmg");
    EXPECT_EQ("http://127.0.0.1/Other.dmg", assigned.GetDownloadURL());
    EXPECT_EQ(dir.Path() / "Other.dmg", assigned.GetFile());
    // SetURLAndFile does not recompute the status.
    EXPECT_EQ(DownloadPaused, assigned.GetStatus()) << "changing URL and file changes nothing else";
    // SetStatus overwrites the status directly.
    assigned.SetStatus(InstallerStart);
    EXPECT_EQ(InstallerStart, assigned.GetStatus());
}

} // namespace
