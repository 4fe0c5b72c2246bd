#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TempDir.h"

namespace Corvane::Testing {

// A sandbox for installs: HOME (with its log folder) and the volumes folder inside a
// temporary folder, the disk-image stand-ins as the disk-image tool and umount, and a
// recording program in place of the tool that opens a package for the user.
//
// The recording "open" appends the package path it was given to OpenLog() and the
// package's content to OpenedContent(); while the file GatePath() exists it waits, so a
// test can hold an install in the middle of its run.
class InstallerFixture : public ::testing::Test
{
protected:
    InstallerFixture()
    {
        boost::filesystem::create_directories(Home() / "updatemanager" / "logs");
        boost::filesystem::create_directories(Volumes());
        boost::filesystem::create_directories(mDir.Path() / "bin");
        mOpen = WriteTool("open", "printf '%s\\n' \"$2\" >>'" + OpenLog().string() + "'\n" + "cat \"$2\" >>'"
                                      + OpenedContent().string() + "' 2>/dev/null\n" + "while [ -e '"
                                      + GatePath().string() + "' ]; do sleep 0.02; done\n");
        mEnv.push_back(std::make_unique<ScopedEnv>("HOME", Home().c_str()));
        mEnv.push_back(std::make_unique<ScopedEnv>("CORVANE_UPDATER_HDIUTIL", StandIn("hdiutil").c_str()));
        mEnv.push_back(std::make_unique<ScopedEnv>("CORVANE_UPDATER_UMOUNT", StandIn("umount").c_str()));
        mEnv.push_back(std::make_unique<ScopedEnv>("CORVANE_UPDATER_VOLUMES", Volumes().c_str()));
        mEnv.push_back(std::make_unique<ScopedEnv>("CORVANE_UPDATER_OPEN", mOpen.c_str()));
    }

    static boost::filesystem::path StandIn(std::string const& name)
    {
        return boost::filesystem::path(CORVANE_STANDINS_DIR) / name;
    }

    boost::filesystem::path const& Root() const { return mDir.Path(); }
    boost::filesystem::path Home() const { return mDir.Path() / "home"; }
    boost::filesystem::path Volumes() const { return mDir.Path() / "Volumes"; }
    boost::filesystem::path ToolLog() const { return Home() / "updatemanager" / "logs" / "hdiutil.log"; }
    boost::filesystem::path OpenLog() const { return mDir.Path() / "open.log"; }
    boost::filesystem::path OpenedContent() const { return mDir.Path() / "opened.content"; }
    boost::filesystem::path GatePath() const { return mDir.Path() / "gate.closed"; }

    // The package paths the recording "open" was given, oldest first.
    std::vector<std::string> Opened() const
    {
        std::vector<std::string> lines;
        std::ifstream in(OpenLog().string());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // An executable shell script bin/<name> with `body`; returns its path.
    boost::filesystem::path WriteTool(std::string const& name, std::string const& body) const
    {
        boost::filesystem::path const tool = mDir.Write("bin/" + name, "#!/bin/sh\n" + body);
        boost::filesystem::permissions(tool, boost::filesystem::owner_all | boost::filesystem::group_read
                                                 | boost::filesystem::group_exe);
        return tool;
    }

    // A disk image at `image` holding `entries` (files or folders) at its top level.
    void MakeImage(boost::filesystem::path const& image, std::vector<boost::filesystem::path> const& entries) const
    {
        std::vector<std::string> command{std::string(CORVANE_SOURCE_DIR) + "/scripts/make-sample-image.sh",
                                         image.string()};
        for (boost::filesystem::path const& entry : entries) {
            command.push_back(entry.string());
        }
        ASSERT_EQ(0, RunProcess(command).exitCode) << "cannot make " << image;
    }

    TempDir mDir;
    boost::filesystem::path mOpen;
    std::vector<std::unique_ptr<ScopedEnv>> mEnv;
};

} // namespace Corvane::Testing
