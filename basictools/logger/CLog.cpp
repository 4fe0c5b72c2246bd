/*
 * Implements the log engine. Construction starts the writer thread, then reads the configuration:
 * category lines fill mLevels, and the OutputFile line names the file that standard output is
 * redirected into. A record is first filtered by isRecorded against mLevels, formatted by
 * getLogMsg, cut to fit one slot and handed to the ring buffers of CLogBuffers. The writer thread
 * later prints it to standard output, which by then points at the file. Redirecting and restoring
 * standard output both go through WithConsole, so they do not interleave with console writes.
 */
#include "CLog.h"

#include <pthread.h>

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <vector>

#include "Settings.h"
#include "location.h"
#include "stlutils.h"

namespace Corvane {

namespace {

// A longer line is rejected whole, not truncated.
constexpr std::size_t kMaxConfLine = 255;

} // namespace

// The position of a name is its ELogLevel value; parseConfFile relies on this to turn a level word
// into a threshold.
char const* const CLog::DicoLog[7] = {"debug", "info", "notice", "warning", "error", "except", "assert"};

CLog::CLog() : CLog(Platform::Settings::LogConfPath()) {}

CLog::CLog(std::string const& confPath)
{
    // Clears any error state of std::cout, because a stream in a failed state drops the engine's
    // messages below.
    WithConsole([] { std::cout.clear(); });
    Console("#### Log engine initialization.");
    mStart = std::chrono::system_clock::now();
    StartWorkingThread();
    reloadConf(confPath);
}

CLog::~CLog()
{
    try {
        // Stopping runs a last drain while std::cout still points at the output file, so the final
        // records reach the file before the redirection is undone.
        StopWorkingThread();
    } catch (...) {
        // Nothing can be done about a failed writer thread at this point.
    }
    Console("#### Log engine destruction.");
    restoreStandardOutput();
    if (mOutput.is_open()) {
        mOutput.close();
    }
}

void CLog::restoreStandardOutput()
{
    WithConsole([this] {
        // Only our own redirection is undone; a buffer someone installed since is theirs.
        if (mRedirected && std::cout.rdbuf() == mOutput.rdbuf()) {
            std::cout.rdbuf(mPreviousOutput);
        }
        mRedirected = false;
        mPreviousOutput = nullptr;
    });
}

void CLog::reloadConf(std::string const& path)
{
    // Earlier thresholds are dropped, but mOutputFile is kept, so a file without an OutputFile
    // line reuses the previous name.
    mLevels.clear();
    if (path.empty()) {
        Console("#### Log conf file empty.");
    } else {
        WithConsole([] { std::cout.setf(std::ios::left, std::ios::adjustfield); });
        Console("## Config File : " + path);
        // The file is opened only to report when it is missing; parseConfFile opens it again
        // itself.
        std::ifstream probe(path);
        if (!probe.is_open()) {
            Console("Conf file " + path + " not found.");
        } else {
            probe.close();
            Console("###################### ");
            Console("## Log Conf parsing ## ");
            Console("###################### ");
            parseConfFile(path);
            Console("###################### ");
        }
    }

    if (!mOutputFile.empty()) {
        // A name with no slash or backslash counts as bare. For example, "corv" becomes the
        // desktop folder, then "/corv_", then the stamp of mStart, so every reload keeps the same
        // stamp.
        if (mOutputFile.find_first_of("/\\") == std::string::npos) {
            std::string desktop;
            GetLocation(kLocationDesktop, desktop);
            mOutputFile = desktop + "/" + mOutputFile + "_" + timeStamp(mStart);
        }
        Console("## Final Output File : " + mOutputFile);
    }

    // A second configuration leaves the previous file first.
    restoreStandardOutput();
    if (mOutput.is_open()) {
        mOutput.close();
    }
    mOutput.clear();
    // With no OutputFile configured the name is empty, the open fails, and standard output stays
    // where it was.
    mOutput.open(mOutputFile, std::ios::out | std::ios::trunc);
    if (mOutput.is_open()) {
        WithConsole([this] {
            // The previous buffer is kept for restoreStandardOutput; from here on, drained records
            // and Console messages land in the file.
            mPreviousOutput = std::cout.rdbuf(mOutput.rdbuf());
            mRedirected = true;
            std::cout.clear();
        });
        Console("#### Stdout redirected to file " + mOutputFile);
    } else {
        Console("#### Output file not open (" + mOutputFile + ")");
    }
}

void CLog::parseConfFile(std::string const& path)
{
    std::ifstream in(path);
    int debugAllFlag = 0;
    std::string line;
    while (std::getline(in, line)) {
        // getline already drops '\n'; also removing '\r' lets files with CRLF line ends parse.
        line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }), line.end());
        if (line.size() > kMaxConfLine) {
            Console("## WARNING : this line is ignored as not well-formed " + line);
            continue;
        }
        // Only a "//" in the very first column marks a comment; an indented one is tokenized like
        // any other line.
        if (line.find_first_not_of(" \t") == std::string::npos || line.compare(0, 2, "//") == 0) {
            continue;
        }
        std::vector<std::string> tokens;
        stlutils::tokenize(line, tokens, " \t");
        // "timing notice" passes, while "timing" or "timing notice x" is rejected.
        if (tokens.size() != 2) {
            Console("## WARNING : this line is ignored as not well-formed " + line);
            continue;
        }
        std::string const& key = tokens[0];
        std::string const& value = tokens[1];
        if (key == "OutputFile") {
            Console("## OutputFile : " + value);
            mOutputFile = value;
        } else if (key == "DebugAllFlag") {
            Console("## DebugAllFlag : " + value);
            // atoi gives 0 for a non-number, so "DebugAllFlag yes" leaves the flag off. The flag
            // affects only the category lines that come after it.
            debugAllFlag = std::atoi(value.c_str());
        } else {
            std::ostringstream text;
            text << std::left << "## Category : " << std::setw(12) << key << " level : " << value;
            Console(text.str());
            ELogLevel threshold = kLogDebug;
            // With the flag above 0 the level word is ignored and debug is used. Otherwise an
            // unknown word falls back to error: "timing verbose" then records only error, except
            // and assert.
            if (debugAllFlag <= 0) {
                auto const* const name = std::find(std::begin(DicoLog), std::end(DicoLog), value);
                if (name != std::end(DicoLog)) {
                    // The distance into DicoLog is the level, so "notice" at index 2 gives
                    // kLogNotice.
                    threshold = static_cast<ELogLevel>(name - std::begin(DicoLog));
                } else {
                    threshold = kLogError;
                    Console("Log level " + value + " not existing.", true, false);
                }
            }
            // emplace keeps the first entry for a category, so a later line for the same category
            // changes nothing.
            mLevels.emplace(key, threshold);
        }
    }
}

bool CLog::isRecorded(char const* category, ELogLevel level) const
{
    // A category absent from mLevels is never recorded.
    if (category == nullptr || level < kLogDebug || level > kLogAssert) {
        return false;
    }
    // The transparent comparator std::less<> compares the char pointer against the keys without
    // building a std::string.
    auto const threshold = mLevels.find(category);
    return threshold != mLevels.end() && level >= threshold->second;
}

void CLog::checkAndRecordLog(char const* category, ELogLevel level, std::ostringstream& message)
{
    if (!isRecorded(category, level)) {
        return;
    }
    std::string const line = getLogMsg(category, level, message);
    // The line is cut to 9999 bytes, the most WriteDataInBuffer accepts; a cut line loses its
    // trailing '\n'.
    int const length = line.size() < static_cast<std::size_t>(kSlotSize) ? static_cast<int>(line.size())
                                                                         : static_cast<int>(kSlotSize - 1);
    WriteDataInBuffer(line.data(), length);
}

std::string CLog::getLogMsg(char const* category, ELogLevel level, std::ostringstream const& message) const
{
    auto const elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - mStart).count();
    char const* const levelName = (level >= kLogDebug && level <= kLogAssert) ? DicoLog[level] : "";
    std::ostringstream line;
    line << std::left << "[LOG] " << std::setw(6) << elapsed << " | " << std::setw(5)
         << reinterpret_cast<void const*>(pthread_self()) << " | " << std::setw(15) << (category ? category : "")
         << " | " << std::setw(6) << levelName << " | " << message.str() << '\n';
    return line.str();
}

std::string CLog::timeStamp(std::chrono::system_clock::time_point moment)
{
    std::time_t const seconds = std::chrono::system_clock::to_time_t(moment);
    char buffer[64] = {};
    if (ctime_r(&seconds, buffer) == nullptr) {
        return std::string();
    }
    std::string text;
    // Spaces become '_', colons become '-', and the newline is dropped. ctime's padded day " 4"
    // therefore gives two underscores, as in "Mar__4".
    for (char const* c = buffer; *c != '\0'; ++c) {
        if (*c == ' ') {
            text += '_';
        } else if (*c == ':') {
            text += '-';
        } else if (*c != '\n') {
            text += *c;
        }
    }
    // "Wed_Jun_30_21-49-08_1993": the year to the front, the weekday dropped.
    std::string::size_type const lastSeparator = text.rfind('_');
    std::string::size_type const firstSeparator = text.find('_');
    // With fewer than two '_' there is no weekday or year to move, so the text is returned as
    // built.
    if (lastSeparator == std::string::npos || firstSeparator == lastSeparator) {
        return text;
    }
    // For "Wed_Mar__4_10-11-12_2015", the last '_' precedes "2015" and the first follows "Wed".
    // The result is "2015" + "_" + "Mar__4_10-11-12".
    return text.substr(lastSeparator + 1) + "_" + text.substr(firstSeparator + 1, lastSeparator - firstSeparator - 1);
}

} // namespace Corvane
