/*
 * Tests the CLog logging engine through what it prints. Each test writes a configuration file into
 * a temporary folder, captures standard output while an engine lives inside a block, and checks
 * the captured lines once the block has ended. The engine's stop, flush and destruction messages
 * only appear when it is destroyed, so every check runs after the closing brace. Lines, Find and
 * Count turn the captured text into lines and search it, and kRecordLine splits a recorded line
 * into its category, level and message.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <iostream>
#include <regex>
#include <sstream>

#include <boost/filesystem/operations.hpp>

#include "CLog.h"
#include "StdoutCapture.h"
#include "TempDir.h"
#include "sharedobject.h"

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// Splits on line feeds with getline. A final line feed adds no empty last element, so "a\nb\n"
// gives two lines and an empty text gives none.
std::vector<std::string> Lines(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Index of the first line equal to `line` at or after `from`; -1 when there is none.
int Find(std::vector<std::string> const& lines, std::string const& line, int from = 0)
{
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        if (lines[i] == line) {
            return i;
        }
    }
    return -1;
}

// Matches may overlap, because each search restarts one byte after the previous match: "aaa" holds
// "aa" twice.
int Count(std::string const& text, std::string const& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// "[LOG] <ms> | <thread> | <category> | <level> | <message>" with the fields padded.
std::regex const kRecordLine(R"(\[LOG\] \d+ * \| 0x[0-9a-f]+ * \| ([^ ]+) * \| ([a-z]+) * \| (.*))");

} // namespace

// A configuration path that does not exist leaves every category unconfigured, so only the
// engine's own lifecycle messages appear.
TEST(CLog, WithoutConfigurationOnlyPrintsItsOwnMessages)
{
    TempDir dir;
    std::string const confPath = (dir.Path() / "log.conf").string();
    StdoutCapture capture;
    {
        CLog engine(confPath);
        // Even kLogAssert, the highest level, is dropped, because the category has no threshold.
        engine.buildLog("timing", kLogAssert, "never ", 1);
    }
    auto const lines = Lines(capture.Text());
    // The order matters: initialization and the config report come before the stop, flush and
    // destruction messages.
    std::vector<std::string> const expected = {
        "#### Log engine initialization.",      "LOG - START THREAD " + GetDyLibFullPath(),
        "## Config File : " + confPath,         "Conf file " + confPath + " not found.",
        "#### Output file not open ()",         "LOG - STOP THREAD asked " + GetDyLibFullPath(),
        "LOG FLUSH DONE " + GetDyLibFullPath(), "#### Log engine destruction.",
    };
    EXPECT_EQ(lines, expected) << capture.Text();

    // An empty path is reported with its own message, which is distinct from the not-found message
    // for a missing file.
    StdoutCapture empty;
    {
        CLog engine("");
    }
    EXPECT_NE(Find(Lines(empty.Text()), "#### Log conf file empty."), -1) << empty.Text();
}

// Each case writes one configuration and then checks two things: which levels of "timing" are
// recorded, and which parser messages are printed after the parsing banner.
TEST(CLog, ConfigurationSetsCategoryThresholds)
{
    // The 260 extra characters make the line longer than the parser accepts. Its case expects the
    // whole line to be skipped and the next line still to be read.
    std::string const longLine = "timing " + std::string(260, 'x');
    struct Case
    {
        std::string conf;
        // Every level from this one up to kLogAssert must be recorded and every level below it
        // must not. kLogAssert + 1 is above all levels, so nothing is recorded. For "timing
        // Notice" the unknown name leaves the threshold at kLogError.
        ELogLevel lowestRecorded; // of the category "timing"; kLogAssert + 1 for none
        std::vector<std::string> messages;
        char const* rule;
    } const cases[] = {
        {"timing info\n", kLogInfo, {"## Category : timing       level : info"}, "a level name sets the threshold"},
        {"timing\tnotice\n", kLogNotice, {}, "tabs separate as spaces do"},
        {"  timing   warning  \n", kLogWarning, {}, "runs of blanks around the tokens"},
        {"timing notice\r\n", kLogNotice, {}, "carriage returns are removed"},
        {"timing notice\ntiming error\n", kLogNotice, {}, "the first line of a category wins"},
        {"timing Notice\n", kLogError, {"Log level Notice not existing."}, "level names are case-sensitive"},
        {"DebugAllFlag 1\ntiming error\n", kLogDebug, {"## DebugAllFlag : 1"}, "the flag lowers later categories"},
        {"timing error\nDebugAllFlag 1\n", kLogError, {}, "a category before the flag keeps its level"},
        {"DebugAllFlag abc\ntiming error\n", kLogError, {}, "a flag that is not a number is 0"},
        {"DebugAllFlag 1\nDebugAllFlag 0\ntiming error\n", kLogError, {}, "the last flag value counts"},
        {"timing notice third\n",
         static_cast<ELogLevel>(kLogAssert + 1),
         {"## WARNING : this line is ignored as not well-formed timing notice third"},
         "three tokens"},
        {"timing\n",
         static_cast<ELogLevel>(kLogAssert + 1),
         {"## WARNING : this line is ignored as not well-formed timing"},
         "one token"},
        {"// timing debug\n\n \t \n", static_cast<ELogLevel>(kLogAssert + 1), {}, "comments and blank lines"},
        {"  // timing\n",
         static_cast<ELogLevel>(kLogAssert + 1),
         {"## Category : //           level : timing", "Log level timing not existing."},
         "a comment must begin in the first column"},
        {longLine + "\ntiming info\n",
         kLogInfo,
         {"## WARNING : this line is ignored as not well-formed " + longLine},
         "an over-long line is skipped whole and parsing goes on"},
        {"timing notice", kLogNotice, {}, "no line end after the last line"},
    };
    // A fresh folder and capture for each case keep one case's file and output out of the next
    // case.
    for (auto const& c : cases) {
        TempDir dir;
        auto const conf = dir.Write("log.conf", c.conf);
        StdoutCapture capture;
        {
            CLog engine(conf.string());
            // Walks the levels as integers, relying on kLogDebug through kLogAssert being
            // consecutive enum values.
            for (int level = kLogDebug; level <= kLogAssert; ++level) {
                EXPECT_EQ(engine.isRecorded("timing", static_cast<ELogLevel>(level)), level >= c.lowestRecorded)
                    << c.rule << ", level " << CLog::DicoLog[level];
            }
            // A category that does not appear in the file is refused even at the highest level.
            EXPECT_FALSE(engine.isRecorded("other", kLogAssert)) << c.rule << ": unconfigured category";
        }
        auto const lines = Lines(capture.Text());
        // Expected messages are searched only from the banner on, so the same text printed before
        // parsing cannot satisfy a case.
        int const parsing = Find(lines, "## Log Conf parsing ## ");
        EXPECT_NE(parsing, -1) << c.rule << "\n" << capture.Text();
        for (auto const& message : c.messages) {
            EXPECT_NE(Find(lines, message, parsing), -1) << c.rule << ": '" << message << "'\n" << capture.Text();
        }
    }
}

TEST(CLog, RecordsConfiguredLinesInTheirFormat)
{
    TempDir dir;
    // "verbose" is set to debug so that a long category name and the shortest level name both
    // appear in recorded lines.
    auto const conf = dir.Write("log.conf", "timing notice\nverbose debug\n");
    StdoutCapture capture;
    {
        CLog engine(conf.string());
        // buildLog joins its arguments, including the int64, with no separator of its own, which
        // gives "Complete Scan : 12 ms".
        engine.buildLog("timing", kLogNotice, "Complete Scan", " : ", std::int64_t{12}, " ", "ms");
        // Info is below the notice threshold of "timing", so it is not recorded.
        engine.buildLog("timing", kLogInfo, "below the threshold");
        engine.buildLog("unconfigured", kLogAssert, "not configured");
        engine.buildLog("verbose", kLogDebug, "a very long category name is written whole");
        engine.StopWorkingThread(); // the slot is empty again: a line of 9999 bytes fits
        // 12000 bytes exceed the 9999-byte limit checked below. The record is cut, not dropped,
        // and no "Writing too fast" warning may appear.
        engine.buildLog("timing", kLogAssert, std::string(12000, 'y'));
    }
    auto const lines = Lines(capture.Text());
    std::vector<std::string> recorded;
    for (auto const& line : lines) {
        if (line.rfind("[LOG]", 0) == 0) {
            recorded.push_back(line);
        }
    }
    // Three records are expected: the notice, the debug line and the cut line. The below-threshold
    // and unconfigured messages leave nothing.
    ASSERT_EQ(recorded.size(), 3u) << capture.Text();

    std::smatch match;
    ASSERT_TRUE(std::regex_match(recorded[0], match, kRecordLine)) << recorded[0];
    EXPECT_EQ(match[1], "timing");
    EXPECT_EQ(match[2], "notice");
    EXPECT_EQ(match[3], "Complete Scan : 12 ms");
    EXPECT_NE(recorded[0].find(" | timing          | notice | "), std::string::npos)
        << "category in 15 columns, level in 6";

    ASSERT_TRUE(std::regex_match(recorded[1], match, kRecordLine)) << recorded[1];
    EXPECT_EQ(match[2], "debug");
    // "debug" is padded with one blank to the 6-column level width, and "verbose" to the 15-column
    // category width.
    EXPECT_NE(recorded[1].find(" | verbose         | debug  | "), std::string::npos);

    // The line is cut to 9999 bytes, its line feed with the rest: the engine's next
    // message continues it.
    EXPECT_EQ(recorded[2].find("LOG FLUSH DONE "), 9999u);
    EXPECT_EQ(recorded[2].find_last_of('y'), 9998u);
    EXPECT_EQ(capture.Text().find("Writing too fast"), std::string::npos);
}

// An OutputFile entry sends standard output into that file for the engine's lifetime, and standard
// output is restored when the engine is destroyed.
TEST(CLog, OutputFileReceivesStandardOutputUntilTheEngineEnds)
{
    TempDir dir;
    auto const output = dir.Path() / "x.log";
    // The absolute path is used as written, and the timing threshold lets exactly one record reach
    // the file.
    auto const conf = dir.Write("log.conf", "OutputFile " + output.string() + "\ntiming notice\n");
    StdoutCapture capture;
    {
        CLog engine(conf.string());
        engine.buildLog("timing", kLogNotice, "into the file");
    }
    // This is printed after the engine is gone, so it must reach the captured console and not the
    // file.
    std::cout << "after the engine" << std::flush;

    auto const file = Lines(ReadFile(output));
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.front(), "#### Stdout redirected to file " + output.string()) << "a path is used as written";
    EXPECT_NE(Find(file, "#### Log engine destruction."), -1);
    EXPECT_EQ(Count(ReadFile(output), "| into the file"), 1);
    EXPECT_EQ(Count(ReadFile(output), "after the engine"), 0) << "standard output is given back";

    std::string const console = capture.Text();
    // The final file name is announced on the console before the redirection, and the record
    // itself never reaches the console.
    EXPECT_NE(console.find("## Final Output File : " + output.string()), std::string::npos) << console;
    EXPECT_EQ(console.find("into the file"), std::string::npos) << console;
    EXPECT_NE(console.find("after the engine"), std::string::npos) << console;
}

// A bare file name with no folder is placed in the Desktop folder under HOME, with a time stamp
// added to it.
TEST(CLog, BareOutputFileNameGoesToTheDesktopWithATimeStamp)
{
    TempDir dir;
    boost::filesystem::create_directories(dir.Path() / "Desktop");
    // Pointing HOME at the temporary folder makes the Desktop folder created above the
    // destination.
    ScopedEnv home("HOME", dir.Path().string().c_str());
    auto const conf = dir.Write("log.conf", "OutputFile dbg\n");
    StdoutCapture capture;
    {
        CLog engine(conf.string());
    }

    std::vector<boost::filesystem::path> files;
    for (auto const& entry : boost::filesystem::directory_iterator(dir.Path() / "Desktop")) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u) << capture.Text();
    std::string const name = files[0].filename().string();
    // The expected name is the bare name, an underscore, then the timeStamp format: year,
    // three-letter month, day padded with an underscore when below 10, and time with dashes.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(dbg_\d{4}_[A-Z][a-z]{2}_[_\d]\d_\d\d-\d\d-\d\d)"))) << name;
    // The Desktop folder already ends in a separator, as the GetLocation tests show, and one more
    // slash is added before the name, so the path holds "//".
    std::string const finalName = dir.Path().string() + "/Desktop//" + name;
    EXPECT_NE(capture.Text().find("## Final Output File : " + finalName + "\n"), std::string::npos) << capture.Text();
    EXPECT_EQ(Lines(ReadFile(files[0])).front(), "#### Stdout redirected to file " + finalName);
}

TEST(CLog, OutputFileThatCannotBeOpenedLeavesStandardOutput)
{
    TempDir dir;
    // The parent folder is never created, so opening the file fails and output stays on the
    // console.
    std::string const output = (dir.Path() / "missing-folder" / "x.log").string();
    auto const conf = dir.Write("log.conf", "OutputFile " + output + "\ntiming notice\n");
    StdoutCapture capture;
    {
        CLog engine(conf.string());
        engine.buildLog("timing", kLogNotice, "still here");
    }
    EXPECT_NE(capture.Text().find("#### Output file not open (" + output + ")\n"), std::string::npos);
    // The record still appears on the console, so a failed redirection does not silence logging.
    EXPECT_NE(capture.Text().find("| still here\n"), std::string::npos) << capture.Text();
}

// timeStamp reorders ctime's fields: year first, then month and day, then the time with dashes
// instead of colons.
TEST(CLog, TimeStampPutsTheYearFirst)
{
    ScopedEnv zone("TZ", "UTC");
    // tzset makes the C library read TZ again. Without it, an earlier zone could still apply to
    // the conversion.
    tzset();
    struct Case
    {
        std::time_t seconds;
        char const* stamp;
    } const cases[] = {
        {1425463872, "2015_Mar__4_10-11-12"}, // a day below 10 keeps ctime's padding
        {741476948, "1993_Jun_30_21-49-08"},
    };
    for (auto const& c : cases) {
        // from_time_t turns the seconds into a clock time point. With TZ at UTC, 1425463872
        // becomes 2015_Mar__4_10-11-12.
        EXPECT_EQ(CLog::timeStamp(std::chrono::system_clock::from_time_t(c.seconds)), c.stamp);
    }
    tzset();
}
