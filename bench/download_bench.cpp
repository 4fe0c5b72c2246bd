// Drives the download engine end to end (transfer and verification) or the checksum
// alone, and reports the time taken and the peak resident memory of the process.
//   download_bench download URL FILE MD5   -> "seconds=<s> bytes=<n> status=<code> peak_rss_kib=<k>"
//   download_bench md5 FILE                -> "seconds=<s> bytes=<n> md5=<hex> peak_rss_kib=<k>"
// Exit status 0 when the download was verified (or the checksum computed), 1 otherwise.
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <boost/filesystem/operations.hpp>
#include <boost/log/core.hpp>

#include "Check.h"
#include "Downloader.h"

namespace {

using Corvane::UpdateManager::DownloaderBackgrounder;

long PeakResidentKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Download(std::string const& url, std::string const& file, std::string const& md5)
{
    boost::filesystem::remove(file);
    auto const start = std::chrono::steady_clock::now();
    int status = 0;
    {
        DownloaderBackgrounder engine("bench");
        engine.StartDownload(url, file, md5, 0, 0);
        while (!engine.HasStopped() && engine.GetStatus() != DownloaderBackgrounder::kStopped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        status = engine.GetStatus();
    }
    double const seconds = Since(start);
    std::cout << "seconds=" << seconds << " bytes=" << Corvane::UpdateManager::Check::ComputeSize(file)
              << " status=" << status << " peak_rss_kib=" << PeakResidentKib() << std::endl;
    return status == DownloaderBackgrounder::kVerified ? 0 : 1;
}

int Md5(std::string const& file)
{
    auto const start = std::chrono::steady_clock::now();
    std::string const md5 = Corvane::UpdateManager::Check::ComputeChecksum(file);
    double const seconds = Since(start);
    std::cout << "seconds=" << seconds << " bytes=" << Corvane::UpdateManager::Check::ComputeSize(file)
              << " md5=" << md5 << " peak_rss_kib=" << PeakResidentKib() << std::endl;
    return md5.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The engine's records are not what is measured; without a sink they would go to the console.
    boost::log::core::get()->set_logging_enabled(false);
    std::string const mode = argc > 1 ? argv[1] : "";
    if (mode == "download" && argc == 5) {
        return Download(argv[2], argv[3], argv[4]);
    }
    if (mode == "md5" && argc == 3) {
        return Md5(argv[2]);
    }
    std::cerr << "usage: download_bench download URL FILE MD5 | download_bench md5 FILE" << std::endl;
    return 2;
}
