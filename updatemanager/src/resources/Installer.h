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
    // Deletes a confirm file that does not match the installer file. Never throws: a file
    // system error is logged and the disk then counts as holding nothing.
    void ComputeStatus(std::string const& localVersion, std::string const& latestVersion);
    // Writes the confirm file for the current installer file (computing the checksum
    // when `checksum` is empty). The file is replaced atomically: after a failure or a
    // crash the folder holds the old confirm file or the new one, never a part of one.
    // Never throws; a failure is logged and leaves any earlier confirm file as it was.
    void ConfirmDownload(std::string const& checksum);

    // The install run: mount, run the package, unmount; the outcome is left in the status
    // (InstallComplete, Error, or UpdateNeeded when the installer file has vanished).
    // Install thread only. Leaves the installer and confirm files in place; an image it
    // mounted is unmounted again, even when running the package throws.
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

    // Disk images. Install thread only; blocking (they wait for the disk-image tool and
    // for umount). None of them throws: a failed file system query counts as a failure.
    //
    // The first of base, base-1, base-2, ... that does not exist. Creates nothing.
    static boost::filesystem::path FindAvailableVolume(boost::filesystem::path const& base);
    // Attaches `image` at `mountPoint`, which must not exist yet; the tool creates it. The
    // tool's standard output replaces "hdiutil.log" in the log folder. True when the tool
    // succeeded and `mountPoint` exists afterwards.
    static bool MountVolume(boost::filesystem::path const& image, boost::filesystem::path const& mountPoint);
    // Forcibly detaches `mountPoint`; the outcome is only logged.
    static void UnmountVolume(boost::filesystem::path const& mountPoint);
    // The first regular file (links followed) directly inside `directory` whose extension
    // is `extension` (without its dot, case-sensitive), in listing order; empty when there
    // is none or the folder cannot be listed.
    boost::filesystem::path FindFileWithExtension(boost::filesystem::path const& directory,
                                                  std::string const& extension) const;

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
