/*
 * Tests Installer::OpenInstaller for an install done by hand. The package is handed to an opening
 * program chosen through environment variables, and the call waits for that program to end.
 * Success depends on starting it, not on what it reports.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "Installer.h"
#include "LogCapture.h"
#include "TempDir.h"

using Corvane::Testing::LogCapture;
using Corvane::Testing::ReadFile;
using Corvane::Testing::ScopedEnv;
using Corvane::Testing::TempDir;
using Corvane::UpdateManager::Installer;

namespace fs = boost::filesystem;

TEST(OpenInstaller, ByHandWaitsForTheOpenedProgramAndCountsAsDoneWhateverItReports)
{
    TempDir dir;
    // The name holds a quote, "$HOME" and a semicolon, so a shell in between would change or split
    // it.
    fs::path const package = dir.Write("My Product's $HOME; Setup.pkg", "payload");
    fs::path const seen = dir.Path() / "seen";
    // The "installer application" takes its time and then fails: the install still counts as done,
    // but only after it has ended.
    fs::path const app =
        dir.Write("app.sh", "#!/bin/sh\nsleep 0.3\nprintf '%s' \"$1\" > '" + seen.string() + "'\nexit 3\n");
    // The script must be executable to be started.
    fs::permissions(app, fs::owner_all);
    ScopedEnv open("CORVANE_UPDATER_OPEN", OPEN_STANDIN_PATH);
    ScopedEnv openWith("CORVANE_UPDATER_OPEN_WITH", app.c_str());
    LogCapture log;

    // The call returns true even though the script exits with 3.
    EXPECT_TRUE(Installer::OpenInstaller(package.string(), false));
    EXPECT_EQ(ReadFile(seen), package.string()) << "the path is one argument, no shell in between";
    EXPECT_TRUE(log.Contains("Open installer " + package.string())) << log.Dump();
}

TEST(OpenInstaller, ByHandFailsWhenNothingCanBeOpened)
{
    ScopedEnv open("CORVANE_UPDATER_OPEN", "/nonexistent/open");
    // The opening program does not exist, so the call fails.
    EXPECT_FALSE(Installer::OpenInstaller("/tmp/Setup.pkg", false));
}
