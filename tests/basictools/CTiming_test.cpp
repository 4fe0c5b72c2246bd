/*
 * Tests CTiming, which measures the time between its construction and its destruction and reports
 * it as a notice in the "timing" category of the process-wide CLog singleton. The fixture points
 * the engine at its own configuration through an environment variable and destroys the singleton
 * in TearDown. This way every test starts with a new engine that reads its own file.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "CLog.h"
#include "CTiming.h"
#include "StdoutCapture.h"
#include "TempDir.h"

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// The process's engine on a configuration of the test's own, ended with the fixture.
class CTimingTest : public ::testing::Test
{
protected:
    // Must run before the first report, which is what creates the engine. The variable stays set
    // until the fixture ends.
    void Configure(std::string const& conf) { mConf.emplace(kLogConf, mDir.Write("log.conf", conf).c_str()); }
    // The singleton is destroyed again even when a test already did so. A second destroyInstance
    // ends nothing.
    void TearDown() override { CSingleton<CLog>::destroyInstance(); }

    static constexpr char const* kLogConf = "CORVANE_UPDATER_LOG_CONF";
    TempDir mDir;
    std::optional<ScopedEnv> mConf;
};

} // namespace

TEST_F(CTimingTest, ReportsDurationUnderTimingAndCreatesTheEngine)
{
    Configure("timing notice\n");
    StdoutCapture capture;
    {
        // true selects milliseconds and false selects microseconds, as the unit checks below show.
        CTiming milliseconds("A", true);
        CTiming microseconds("B", false);
        std::this_thread::sleep_for(std::chrono::microseconds(2500));
        EXPECT_EQ(milliseconds.GetUnit(), "ms");
        EXPECT_EQ(microseconds.GetUnit(), "micros");
        EXPECT_GE(milliseconds.GetDuration(), 2);
        EXPECT_GE(microseconds.GetDuration(), 2500);
        // The engine is created lazily, at the first report, so nothing is printed while the
        // timers are still running.
        EXPECT_EQ(capture.Text(), "") << "no engine before the first report";
    }
    CSingleton<CLog>::destroyInstance();

    std::string const text = capture.Text();
    EXPECT_EQ(text.rfind("#### Log engine initialization.\n", 0), 0u) << text;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(\| timing +\| notice \| A : (\d+) ms\n)"))) << text;
    EXPECT_GE(std::stoll(match[1]), 2);
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(\| timing +\| notice \| B : (\d+) micros\n)"))) << text;
    EXPECT_GE(std::stoll(match[1]), 2500);
    // Locals are destroyed in reverse order, so B's report comes first.
    EXPECT_LT(text.find("B : "), text.find("A : ")) << "B ends first";
}

TEST_F(CTimingTest, WithoutTimingConfiguredTheReportLeavesNoTrace)
{
    Configure("other debug\n");
    StdoutCapture capture;
    {
        CTiming timing("Complete Scan", true);
    }
    CSingleton<CLog>::destroyInstance();
    EXPECT_NE(capture.Text().find("#### Log engine destruction."), std::string::npos);
    EXPECT_EQ(capture.Text().find("Complete Scan"), std::string::npos) << capture.Text();
}
