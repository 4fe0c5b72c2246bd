// Measures what the GUI thread pays for the installer and how long the install thread
// takes to pick up work:
//   ComputeStatus on a confirmed download (run on every 50 ms poll while an installer is
//   available), and the time from scheduling an installer to collecting it.

#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>
#include <boost/log/core.hpp>

#include "InstallThread.h"
#include "Installer.h"
#include "TempDir.h"

namespace fs = boost::filesystem;
using namespace Corvane::UpdateManager;

namespace {

void ComputeStatusConfirmed(benchmark::State& state)
{
    Corvane::Testing::TempDir dir;
    fs::path const file = dir.Write("Foo.dmg", std::string(1 << 20, 'a'));
    Installer installer("http://127.0.0.1/Foo.dmg", file, Unknown);
    installer.ConfirmDownload("0123456789abcdef0123456789abcdef");
    for (auto _ : state) {
        installer.ComputeStatus("not_installed", "2.0");
        benchmark::DoNotOptimize(installer.GetStatus());
    }
    if (installer.GetStatus() != InstallerAvailable) {
        state.SkipWithError("the download is not confirmed");
    }
}
BENCHMARK(ComputeStatusConfirmed);

// An installer whose file does not exist: its run ends at once, so this is the thread's own
// latency plus a 1 ms collecting poll. The worker goes back to sleep right after each
// run, so every iteration meets a full idle sleep: this is the worst case.
void ScheduleToCollect(benchmark::State& state)
{
    Installer installer("http://127.0.0.1/Missing.dmg", "/nonexistent/Missing.dmg", Unknown);
    InstallThread* thread = InstallThread::getInstance();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let the worker start
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        installer.StartInstall();
        while (!thread->HasOutputCommand()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        thread->PopOutputCommand();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    InstallThread::destroyInstance();
}
BENCHMARK(ScheduleToCollect)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void ExitWhileIdle(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        InstallThread::getInstance();
        std::this_thread::sleep_for(std::chrono::milliseconds(137)); // anywhere in a sleep
        state.ResumeTiming();
        InstallThread::destroyInstance();
    }
}
BENCHMARK(ExitWhileIdle)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Without a sink the logging library writes every record to the console.
    boost::log::core::get()->set_logging_enabled(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
