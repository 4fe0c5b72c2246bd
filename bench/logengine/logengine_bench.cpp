// Cost of one timing line on the calling thread: a CTiming scope whose report the log
// engine records, and one it filters out. Recording only formats the line and copies it
// into the thread's ring region; the output file is written by the writer thread.
//
//   build/bench/logengine/logengine_bench
//
// Each benchmark iteration is a batch of kBatch scopes, timed by hand; when lines are
// recorded, the engine's writer thread is stopped (which drains the ring) and started
// again between batches, untimed, so that every line finds room in the ring. "per_line"
// is the cost of one scope.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "CLog.h"
#include "CTiming.h"

namespace {

constexpr int kBatch = 100; // about 8500 bytes of recorded lines: fits one ring region

enum Configuration
{
    kRecorded = 0,        // "timing notice": every report is recorded
    kFilteredByLevel = 1, // "timing error": the notice report is below the threshold
    kUnconfigured = 2,    // no "timing" line
};

// Keeps the engine's start messages off the console, where the results go; the engine
// itself redirects standard output into its file once it has read its configuration.
class QuietConsole
{
public:
    QuietConsole() : mConsole(std::cout.rdbuf(nullptr)) {}
    ~QuietConsole() { std::cout.rdbuf(mConsole); }

private:
    std::streambuf* mConsole;
};

// Starts the process's engine on a configuration of its own, output into a file.
Corvane::CLog* StartEngine(Configuration configuration, boost::filesystem::path const& folder)
{
    char const* const lines[] = {"timing notice\n", "timing error\n", "other debug\n"};
    boost::filesystem::create_directories(folder);
    auto const conf = folder / "log.conf";
    std::ofstream(conf.string()) << "OutputFile " << (folder / "bench.log").string() << "\n" << lines[configuration];
    setenv("CORVANE_UPDATER_LOG_CONF", conf.c_str(), 1);
    Corvane::CSingleton<Corvane::CLog>::destroyInstance();
    return Corvane::CSingleton<Corvane::CLog>::getInstance();
}

void BM_TimingLine(benchmark::State& state)
{
    auto const configuration = static_cast<Configuration>(state.range(0));
    auto const folder = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("logbench-%%%%-%%%%");
    QuietConsole quiet;
    Corvane::CLog* const engine = StartEngine(configuration, folder);

    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            Corvane::CTiming timing("Complete Scan", true);
        }
        auto const end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        if (configuration == kRecorded) {
            engine->StopWorkingThread();
            engine->StartWorkingThread();
        }
    }
    state.counters["per_line"] =
        benchmark::Counter(kBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);

    Corvane::CSingleton<Corvane::CLog>::destroyInstance();
    std::ifstream log((folder / "bench.log").string());
    std::string line;
    std::int64_t recorded = 0;
    std::int64_t overruns = 0;
    while (std::getline(log, line)) {
        recorded += line.rfind("[LOG]", 0) == 0 ? 1 : 0;
        overruns += line.find("Writing too fast") != std::string::npos ? 1 : 0;
    }
    state.counters["recorded"] = static_cast<double>(recorded);
    state.counters["overruns"] = static_cast<double>(overruns);
    boost::system::error_code ignored;
    boost::filesystem::remove_all(folder, ignored);
}

// Only the line's own cost: buildLog without the clock reads of a CTiming scope.
void BM_BuildLog(benchmark::State& state)
{
    auto const configuration = static_cast<Configuration>(state.range(0));
    auto const folder = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("logbench-%%%%-%%%%");
    QuietConsole quiet;
    Corvane::CLog* const engine = StartEngine(configuration, folder);
    std::string const name = "Complete Scan";

    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            engine->buildLog("timing", Corvane::kLogNotice, name, " : ", std::int64_t{12}, " ", "ms");
        }
        auto const end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        if (configuration == kRecorded) {
            engine->StopWorkingThread();
            engine->StartWorkingThread();
        }
    }
    state.counters["per_line"] =
        benchmark::Counter(kBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    Corvane::CSingleton<Corvane::CLog>::destroyInstance();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(folder, ignored);
}

} // namespace

BENCHMARK(BM_TimingLine)->ArgName("config")->Arg(kRecorded)->Arg(kFilteredByLevel)->Arg(kUnconfigured)->UseManualTime();
BENCHMARK(BM_BuildLog)->ArgName("config")->Arg(kRecorded)->Arg(kFilteredByLevel)->Arg(kUnconfigured)->UseManualTime();

BENCHMARK_MAIN();
