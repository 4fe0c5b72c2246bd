/*
 * Checks that each Settings accessor returns its built-in value unless its environment variable is
 * set to a non-empty value, and that GetOsVersion takes its numbers only from
 * CORVANE_UPDATER_OS_VERSION, giving zeros when it is unset.
 */
#include <gtest/gtest.h>

#include "OsVersion.h"
#include "Settings.h"
#include "TempDir.h"

using namespace Corvane::Platform;
using Corvane::Testing::ScopedEnv;

TEST(Settings, DefaultsAreTheShippedValuesAndEnvironmentOverrides)
{
    // A nullptr value unsets the variable for the scope of the guard.
    ScopedEnv unsetTool("CORVANE_UPDATER_HDIUTIL", nullptr);
    ScopedEnv emptyVolumes("CORVANE_UPDATER_VOLUMES", "");
    EXPECT_EQ(Settings::HdiutilPath(), "/usr/bin/hdiutil");
    EXPECT_EQ(Settings::VolumesFolder(), "/Volumes") << "an empty variable counts as unset";
    {
        // This override lasts only to the end of the block, so the variable is unset again
        // afterwards.
        ScopedEnv tool("CORVANE_UPDATER_HDIUTIL", "/opt/standins/hdiutil");
        EXPECT_EQ(Settings::HdiutilPath(), "/opt/standins/hdiutil");
    }
    ScopedEnv refused("CORVANE_UPDATER_AUTHORIZATION", "refused");
    // The value "refused" in CORVANE_UPDATER_AUTHORIZATION makes AuthorizationGranted return
    // false.
    EXPECT_FALSE(Settings::AuthorizationGranted());
}

TEST(OsVersion, UnknownUnlessTheSettingNamesOne)
{
    {
        ScopedEnv unset("CORVANE_UPDATER_OS_VERSION", nullptr);
        OsVersionNumbers const v = GetOsVersion();
        EXPECT_EQ(v.major, 0);
        EXPECT_EQ(v.minor, 0);
        EXPECT_EQ(v.bugfix, 0);
    }
    {
        ScopedEnv set("CORVANE_UPDATER_OS_VERSION", "10.13.6");
        OsVersionNumbers const v = GetOsVersion();
        EXPECT_EQ(v.major, 10);
        EXPECT_EQ(v.minor, 13);
        EXPECT_EQ(v.bugfix, 6);
    }
    {
        ScopedEnv set("CORVANE_UPDATER_OS_VERSION", "11.2");
        OsVersionNumbers const v = GetOsVersion();
        EXPECT_EQ(v.major, 11);
        EXPECT_EQ(v.minor, 2);
        // A version with two parts leaves bugfix at 0.
        EXPECT_EQ(v.bugfix, 0);
    }
}
