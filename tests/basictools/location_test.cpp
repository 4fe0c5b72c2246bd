/*
 * Tests GetLocation, which maps each Location value to a folder with the user's home directory
 * substituted. Also tests ReplaceKnownLocation, which swaps a tag at the start of a path for its
 * folder.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "location.h"

using namespace Corvane;
using Corvane::Testing::ScopedEnv;

TEST(GetLocation, GivesEveryKnownFolderWithHomeExpanded)
{
    struct Case
    {
        Location location;
        std::string withHome;
        std::string withoutHome;
    } const cases[] = {
        {kLocationData, "/Library/", "/Library/"},
        {kLocationPf86, "", ""},
        {kLocationPf64, "", ""},
        {kLocationDesktop, "/Users/a/Desktop/", "~/Desktop/"},
        {kLocationDownloads, "/Users/a/Downloads/", "~/Downloads/"},
        {kLocationUser, "/Users/a/", "~/"},
        {kLocationRoot, "/", "/"},
    };
    for (auto const& c : cases) {
        // Starting from "previous" shows the folder is overwritten on success and left alone on
        // failure.
        std::string folder = "previous";
        {
            ScopedEnv home("HOME", "/Users/a");
            EXPECT_TRUE(GetLocation(c.location, folder)) << c.location;
            EXPECT_EQ(folder, c.withHome) << c.location;
        }
        {
            // Passing nullptr unsets HOME for this block.
            ScopedEnv home("HOME", nullptr);
            EXPECT_TRUE(GetLocation(c.location, folder)) << c.location;
            EXPECT_EQ(folder, c.withoutHome) << c.location << ": '~' is kept when HOME is unset";
        }
    }
}

TEST(GetLocation, ValueOutsideTheTableFailsAndLeavesFolderAlone)
{
    // Both values past the listed ones and negative values must fail.
    for (int value : {7, 100, -1}) {
        std::string folder = "previous";
        EXPECT_FALSE(GetLocation(static_cast<Location>(value), folder)) << value;
        EXPECT_EQ(folder, "previous") << value;
    }
}

TEST(ReplaceKnownLocation, ReplacesOnlyALeadingKnownTag)
{
    // HOME is fixed so that <user> expands to a known folder.
    ScopedEnv home("HOME", "/Users/a");
    struct Case
    {
        std::string path;
        std::string expected;
        char const* rule;
    } const cases[] = {
        {"<pf86>/Applications/A.app", "/Applications/A.app", "pf86 stands for nothing"},
        {"<pf64>/Applications/A.app", "/Applications/A.app", "pf64 stands for nothing"},
        {"<user>Music/X.app", "/Users/a/Music/X.app", "user folder ends with its separator"},
        {"<data>/Audio/X.bundle", "/Library//Audio/X.bundle", "no separator is removed"},
        {"<PF64>/Applications/A.app", "<PF64>/Applications/A.app", "tags are case-sensitive"},
        {"<pf64/Applications/A.app", "<pf64/Applications/A.app", "no closing '>'"},
        {"<desktop>/A.app", "<desktop>/A.app", "only rule tags are known"},
        {"/x/<user>/A.app", "/x/<user>/A.app", "a tag counts only at the start"},
        {"<user><user>", "/Users/a/<user>", "only the first tag is replaced"},
        {"", "", "empty path"},
    };
    for (auto const& c : cases) {
        // For "<user>Music/X.app", the tag becomes "/Users/a/" and the rest follows directly.
        EXPECT_EQ(ReplaceKnownLocation(c.path), c.expected) << c.rule;
    }
}
