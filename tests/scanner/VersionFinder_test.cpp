/*
 * Tests the finders that locate an installed item and read its version. FileVersionFinder reads a
 * bundle at a path and reports separately whether the item exists and whether a version was read.
 * RegKeyVersionFinder splits its key and never finds anything. VersionFinderSet asks its finders
 * in the order they were added, stops at the first that reads a version, and otherwise reports
 * "unknown" or what a finder left behind.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include "BundleFixture.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "VersionFinder.h"

using namespace Corvane::UpdateManager;
using namespace Corvane::Testing;

namespace {

std::unique_ptr<VersionFinder> File(boost::filesystem::path const& path)
{
    return std::make_unique<FileVersionFinder>(path.string());
}

// Every RegKey finder uses the same key; since it never finds anything, it only fills a slot ahead
// of the file finders.
std::unique_ptr<VersionFinder> RegKey()
{
    return std::make_unique<RegKeyVersionFinder>(L"HKLM\\Software\\Corvane\\App", L"Version", L"");
}

} // namespace

TEST(FileVersionFinder, ReportsItemPresenceAndVersionSeparately)
{
    TempDir dir;
    auto const withVersion = WriteBundle(dir, "A.app", std::string("10.2.1.4521"), PlistForm::Binary);
    auto const withoutVersion = WriteBundle(dir, "B.app", std::nullopt, PlistForm::Xml);
    auto const beta = WriteBundle(dir, "C.app", std::string("10.2.1.beta"), PlistForm::Xml);
    dir.Write("Plain/readme.txt", "not a bundle");

    struct Case
    {
        boost::filesystem::path item;
        bool read;
        bool found;
        std::string version;
        char const* rule;
    } const cases[] = {
        {withVersion, true, true, "10.2.1.4521", "bundle with a version"},
        {withoutVersion, false, true, "", "bundle without CFBundleVersion exists but has no version"},
        {beta, false, true, "10.2.1", "bad fourth number: item found, three-number form left behind"},
        {dir.Path() / "Plain", false, true, "", "a plain folder exists but is not a bundle"},
        {dir.Path() / "Missing.app", false, false, "", "missing item"},
    };
    for (auto const& c : cases) {
        LogCapture capture;
        std::string version;
        // found starts as the opposite of the expected value, so the check proves that Get wrote
        // it.
        bool found = !c.found;
        EXPECT_EQ(FileVersionFinder(c.item.string()).Get(version, found), c.read) << c.rule;
        EXPECT_EQ(found, c.found) << c.rule;
        EXPECT_EQ(version, c.version) << c.rule;
        // The found-version record is written only when a version was read, so whether it is
        // present must match read.
        EXPECT_EQ(capture.Contains("FileVersion: Found version " + c.version + " for item " + c.item.string()), c.read)
            << c.rule << "\n"
            << capture.Dump();
    }
}

TEST(FileVersionFinder, ResolvesLocationTagOfTheRule)
{
    // The <user> tag is replaced by the HOME value followed by a slash, so "<user>Music/X.app"
    // becomes /Users/a/Music/X.app.
    ScopedEnv home("HOME", "/Users/a");
    EXPECT_EQ(FileVersionFinder("<user>Music/X.app").Path(), "/Users/a/Music/X.app");
}

TEST(FileVersionFinder, StatusErrorOtherThanNotFoundPropagates)
{
    TempDir dir;
    // A symbolic link loop cannot be resolved: not "not found", an error, even for root.
    boost::filesystem::create_symlink(dir.Path() / "loop-b", dir.Path() / "loop-a");
    boost::filesystem::create_symlink(dir.Path() / "loop-a", dir.Path() / "loop-b");

    VersionFinderSet set;
    set.Add(File(dir.Path() / "loop-a"));
    std::string version;
    bool found = false;
    // The set lets the filesystem_error from the loop pass through instead of treating the item as
    // missing.
    EXPECT_THROW(set.Get(version, found), boost::filesystem::filesystem_error);
}

// KeyPath and KeyName split at whichever slash or backslash comes last. With no separator, both
// are the whole key.
TEST(RegKeyVersionFinder, SplitsKeyAtLastSeparatorAndNeverFinds)
{
    struct Case
    {
        std::wstring key;
        std::wstring path;
        std::wstring name;
    } const cases[] = {
        {L"HKLM\\Software\\Corvane\\App", L"HKLM\\Software\\Corvane", L"App"},
        {L"HKLM/Software\\Mixed/Name", L"HKLM/Software\\Mixed", L"Name"},
        {L"NoSeparator", L"NoSeparator", L"NoSeparator"},
    };
    for (auto const& c : cases) {
        RegKeyVersionFinder const finder(c.key, L"second", L"third");
        EXPECT_EQ(finder.KeyPath(), c.path);
        EXPECT_EQ(finder.KeyName(), c.name);
        EXPECT_EQ(finder.Second(), L"second");
        EXPECT_EQ(finder.Third(), L"third");

        // Whatever the key, Get returns false, sets found to false and leaves the version as it
        // was.
        std::string version = "untouched";
        bool found = true;
        EXPECT_FALSE(finder.Get(version, found));
        EXPECT_FALSE(found);
        EXPECT_EQ(version, "untouched");
    }
}

TEST(VersionFinderSet, AnswersFromTheFirstFinderThatReadsAVersion)
{
    TempDir dir;
    auto const first = WriteBundle(dir, "First.app", std::string("1.0.0"), PlistForm::Xml);
    auto const second = WriteBundle(dir, "Second.app", std::string("2.0.0"), PlistForm::Xml);
    auto const noVersion = WriteBundle(dir, "NoVersion.app", std::nullopt, PlistForm::Xml);

    // Order matters here. The registry key, the missing item and the bundle without a version all
    // fail to read, so First.app is the first to give a version and Second.app is never asked.
    VersionFinderSet set;
    set.Add(RegKey());
    set.Add(File(dir.Path() / "Missing.app"));
    set.Add(File(noVersion));
    set.Add(File(first));
    set.Add(File(second));

    LogCapture capture;
    std::string version;
    bool found = false;
    EXPECT_TRUE(set.Get(version, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(version, "1.0.0") << "later finders are not asked";
    // No "Didn't find" record is written when some finder succeeds.
    EXPECT_FALSE(capture.Contains("Didn't find")) << capture.Dump();
}

TEST(VersionFinderSet, WithoutAVersionReportsUnknownOrWhatAFinderLeft)
{
    TempDir dir;
    auto const beta = WriteBundle(dir, "Beta.app", std::string("10.2.1.beta"), PlistForm::Xml);
    dir.Write("Plain/readme.txt", "not a bundle");

    struct Case
    {
        std::vector<boost::filesystem::path> items; // empty path: a registry-key finder
        bool found;
        std::string version;
        char const* rule;
    } const cases[] = {
        {{}, false, "unknown", "no finders"},
        {{boost::filesystem::path()}, false, "unknown", "registry key only"},
        {{dir.Path() / "Missing.app"}, false, "unknown", "missing item"},
        {{dir.Path() / "Plain"}, true, "unknown", "item present without a version"},
        {{beta}, true, "10.2.1", "a failed fourth number leaves the three-number form"},
        {{dir.Path() / "Plain", dir.Path() / "Missing.app"}, true, "unknown", "found stays true over later finders"},
    };
    for (auto const& c : cases) {
        // With no finder reading a version, Get returns false and the version becomes "unknown",
        // unless a finder left a partial one, as Beta.app leaves "10.2.1". found becomes true once
        // any finder sees its item and stays true over later misses.
        VersionFinderSet set;
        for (auto const& item : c.items) {
            set.Add(item.empty() ? RegKey() : File(item));
        }
        LogCapture capture;
        std::string version = "before";
        // Starting found at the opposite of the expected value shows that the set writes it in
        // every case.
        bool found = !c.found;
        EXPECT_FALSE(set.Get(version, found)) << c.rule;
        EXPECT_EQ(found, c.found) << c.rule;
        EXPECT_EQ(version, c.version) << c.rule;
        EXPECT_TRUE(capture.Contains("VersionFinderSet: Didn't find any version number.")) << c.rule;
    }
}
