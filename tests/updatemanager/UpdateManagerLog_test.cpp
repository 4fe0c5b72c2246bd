/*
 * Checks the update manager's log: where its folder lies for a given HOME, the fixed width of the
 * channel prefixes, and the complete file format. The format test redirects HOME to a temporary
 * folder, installs the file sink once while the current directory has quote-worthy characters,
 * writes one record per level and channel, and matches each line of updatemanager_0.log with a
 * regular expression.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/log/core.hpp>

#include "TempDir.h"
#include "UpdateManagerLog.h"

using namespace Corvane::UpdateManager;
using Corvane::Testing::ReadFile;
using Corvane::Testing::ScopedEnv;
using Corvane::Testing::TempDir;

TEST(UpdateManagerLog, LogDirFollowsHome)
{
    {
        ScopedEnv home("HOME", "/Users/a");
        // GetLogDir appends updatemanager/logs to HOME; when HOME is unset, it uses a literal "~"
        // in its place.
        EXPECT_EQ(Log::GetLogDir().string(), "/Users/a/updatemanager/logs");
    }
    {
        ScopedEnv home("HOME", nullptr);
        EXPECT_EQ(Log::GetLogDir().string(), "~/updatemanager/logs");
    }
}

TEST(UpdateManagerLog, ChannelPrefixesAreThirteenCharacters)
{
    for (char const* prefix : {Log::kInternetChannelPrefix, Log::kResourcesChannelPrefix, Log::kLocalChannelPrefix,
                               Log::kApplicationChannelPrefix, Log::kUserChannelPrefix, Log::kDownloadChannelPrefix,
                               Log::kInstallChannelPrefix}) {
        // Every channel prefix has the same 13-character length, which keeps the channel column of
        // the file aligned.
        EXPECT_EQ(std::string(prefix).size(), 13u) << prefix;
    }
}

// The whole file format in one test: the sink may be installed only once per process.
TEST(UpdateManagerLog, FileHasBannerFormatAndKeepsInfoAndAbove)
{
    TempDir temp;
    ScopedEnv home("HOME", temp.Path().c_str());
    boost::filesystem::path const logs = temp.Path() / "updatemanager" / "logs";

    // The directory name holds '&' and '"' so that the banner's quoting of the current directory
    // is exercised. The previous directory is restored right after InitLog so that later code is
    // unaffected.
    boost::filesystem::path const odd = temp.Path() / "cwd&with\"quote";
    boost::filesystem::create_directories(odd);
    boost::filesystem::path const previous = boost::filesystem::current_path();
    boost::filesystem::current_path(odd);
    Log::InitLog();
    boost::filesystem::current_path(previous);

    UM_LOG(internet, debug) << "request dump";
    UM_LOG(resources, info) << "Getting descriptions for all products";
    UM_LOG(download, warning) << "a warning";
    UM_LOG(install, error) << "an error";
    UM_LOG(local, info) << "path " << boost::filesystem::path("/a b/c");
    // Flushing makes sure the sink has written every record before the file is read.
    boost::log::core::get()->flush();

    std::string const content = ReadFile(logs / "updatemanager_0.log");
    std::vector<std::string> lines;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // Seven lines are expected: three banner lines plus the four records at info level and above;
    // the debug record is dropped.
    ASSERT_EQ(lines.size(), 7u) << content;

    // Timestamps have a four-digit year, a capitalised three-letter month, the day, the time, and
    // an optional six-digit fraction, followed by "]: ".
    std::string const stamp = R"(\[\d{4}-[A-Z][a-z]{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d{6})?\]: )";
    // Quoting prefixes each '&' and '"' with '&' and wraps the whole path in quotes, so
    // cwd&with"quote becomes "…/cwd&&with&"quote".
    std::string const quotedCwd = "\"" + temp.Path().string() + "/cwd&&with&\"quote\"";
    std::string const expected[] = {
        R"(\| app      \|  <info> ======================================)",
        R"(\| app      \|  <info> =     UPDATE MANAGER LOG INIT        =)",
        R"(\| app      \|  <info> Current directory: )",
        R"(\| resource \|  <info> Getting descriptions for all products)",
        R"(\| download \|  <warning> a warning)",
        R"(\| install  \|  <error> an error)",
        R"(\| local    \|  <info> path "/a b/c")",
    };
    for (std::size_t i = 0; i < 7; ++i) {
        std::regex const pattern("^" + stamp + expected[i] + (i == 2 ? ".*" : "") + "$");
        EXPECT_TRUE(std::regex_match(lines[i], pattern)) << "line " << i << ": " << lines[i];
    }
    // 19 is the length of "Current directory: ", so the substring is exactly the quoted folder.
    EXPECT_EQ(lines[2].substr(lines[2].find("Current directory: ") + 19), quotedCwd)
        << "the folder is quoted with '&' before each '&' and '\"'";
    EXPECT_EQ(content.find("request dump"), std::string::npos) << "debug records never reach the file";
    // No record was written on the user channel, so its prefix must not appear.
    EXPECT_EQ(content.find("| user"), std::string::npos);
}
