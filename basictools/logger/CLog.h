#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "CLogBuffers.h"
#include "CSingleton.h"

namespace Corvane {

// Level of a record, or the threshold of a category; a record passes when its level is
// at least its category's threshold.
enum ELogLevel : int
{
    kLogDebug = 0,
    kLogInfo = 1,
    kLogNotice = 2,
    kLogWarning = 3,
    kLogError = 4,
    kLogExcept = 5,
    kLogAssert = 6,
};

// The configurable diagnostic log engine. It reads "log.conf" once, when it starts:
//   // a comment (only in the first column)
//   OutputFile   name           (a bare name goes to HOME/Desktop/ with a time stamp)
//   DebugAllFlag 1              (category lines after it get the threshold debug)
//   timing       notice         (category and the lowest level it records)
// and writes the records of configured categories, through per-thread ring buffers and
// the writer thread, to standard output, which it redirects into the output file while
// it lives. Its own messages go to standard output as well.
//
// The process's engine is CSingleton<CLog>::getInstance(), created on first use with
// the configuration file of the LOG_CONF setting (default "/Library/Corvane/log.conf")
// and ended by CSingleton<CLog>::destroyInstance(). Recording (buildLog) is allowed from
// any thread and never waits on output. Standard output is given back to its previous
// buffer when the engine is destroyed.
class CLog : public CLogBuffers, public CSingleton<CLog>
{
public:
    static constexpr char const* kDefault_Dir = "/Library/Corvane/";
    static char const* const DicoLog[7];

    // Starts an engine on the configuration file `confPath` (empty: none). The process
    // uses the singleton; tests and tools may build their own.
    explicit CLog(std::string const& confPath);
    ~CLog() override;

    // Replaces the configuration by that of `path` and sets up the output file. Called by
    // the constructor; not while other threads record.
    void reloadConf(std::string const& path);
    void parseConfFile(std::string const& path);

    // Streams `parts` into one message and records it under `category` at `level`.
    template <typename... Parts>
    void buildLog(char const* category, ELogLevel level, Parts const&... parts)
    {
        // A filtered-out line costs a map look-up, not the formatting.
        if (!isRecorded(category, level)) {
            return;
        }
        std::ostringstream message;
        (message << ... << parts);
        checkAndRecordLog(category, level, message);
    }

    // Records `message` when `category` is configured and `level` reaches its threshold.
    void checkAndRecordLog(char const* category, ELogLevel level, std::ostringstream& message);
    // "[LOG] <ms since start> | <thread> | <category> | <level> | <message>\n"
    std::string getLogMsg(char const* category, ELogLevel level, std::ostringstream const& message) const;

    bool isRecorded(char const* category, ELogLevel level) const;

    // The output file's time stamp of `moment` in local time: year_month_day_hh-mm-ss
    // with ctime's padding of a day below 10 kept ("2015_Mar__4_10-11-12").
    static std::string timeStamp(std::chrono::system_clock::time_point moment);

private:
    friend class CSingleton<CLog>;
    // The singleton's engine: the configuration file of the LOG_CONF setting.
    CLog();

    void restoreStandardOutput();

    std::map<std::string, ELogLevel, std::less<>> mLevels;
    std::string mOutputFile;
    std::fstream mOutput;
    std::chrono::system_clock::time_point mStart;
    bool mRedirected = false;
    std::streambuf* mPreviousOutput = nullptr; // standard output's buffer before redirection
};

} // namespace Corvane
