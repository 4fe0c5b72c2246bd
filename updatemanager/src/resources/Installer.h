#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

#include "UpdateStatus.h"

namespace Corvane::UpdateManager {

// The installation side of one product: download URL, installer file, resume offset,
// status, silent flag and install progress. Held by value in each product record; the
// install thread runs the very object that lives in the record.
//
// Threads: Run() runs on the install thread; everything else on the GUI thread. The
// status and progress are atomics read by the GUI thread while Run() writes them.
class Installer
{
public:
    static constexpr char const* kConfirmExtension = ".confirm";

    Installer();
    Installer(std::string const& url, boost::filesystem::path const& file, UpdateStatus status,
              std::string const& localVersion, std::string const& latestVersion);
    Installer(std::string const& url, boost::filesystem::path const& file, UpdateStatus status);
    Installer(Installer const& other);
    Installer& operator=(Installer const& other);
    virtual ~Installer();

    // Recomputes the status and the resume offset from the versions and the files on disk.
    void ComputeStatus(std::string const& localVersion, std::string const& latestVersion);
    // Writes the confirm file for the current installer file (computing the checksum
    // when `checksum` is empty).
    void ConfirmDownload(std::string const& checksum);

    // The install run: mount, run the package, unmount. Install thread only.
    void Run();
    // Hands this installer to the install thread.
    void StartInstall();
    // Asks the install thread to end and waits for it.
    void ExitInstall();

    // Runs the package at `package`: with `silent` through the privileged helper,
    // otherwise by opening it for the user and waiting until that ends.
    static bool OpenInstaller(std::string const& package, bool silent);
    // Has the privileged helper run `command`; true only when it answered "ok".
    static bool ExecuteWithPriviledges(std::string const& command);

    std::string GetDownloadURL() const;
    boost::filesystem::path GetFile() const;
    boost::filesystem::path GetConfirmFile() const;
    std::int64_t GetStartingPosition() const;
    UpdateStatus GetStatus() const;
    void SetStatus(UpdateStatus status);
    double GetProgress() const;
    void SetSilent(bool silent);
    void SetURLAndFile(std::string const& url, boost::filesystem::path const& file);

private:
    std::string mUrl;
    boost::filesystem::path mFile;
    std::int64_t mStartingPosition = 0;
    std::atomic<UpdateStatus> mStatus{Error};
    bool mSilent = false;
    std::atomic<double> mProgress{-1.0};
};

} // namespace Corvane::UpdateManager
