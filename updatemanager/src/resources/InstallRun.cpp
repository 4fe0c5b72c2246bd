// The install run of Installer, apart from the rest of the class: it is the one part
// that reaches the disk-image tool and the package installer.

#include <exception>

#include <boost/filesystem/operations.hpp>

#include "Installer.h"
#include "Settings.h"
#include "UpdateManagerLog.h"

namespace fs = boost::filesystem;

namespace Corvane::UpdateManager {

namespace {

constexpr char const* kMountPointName = "updatemanager";
constexpr char const* kDiskImageExtension = ".dmg";
constexpr char const* kPackageExtension = "pkg";

} // namespace

void Installer::Run()
{
    UM_LOG(install, info) << "Install " << mFile.string();
    mProgress = -1.0;

    boost::system::error_code ec;
    if (!fs::exists(mFile, ec)) {
        UM_LOG(install, error) << mFile << " does not exist";
        mStatus = UpdateNeeded;
        return;
    }

    fs::path target = mFile;
    fs::path mountPoint;
    bool mounted = false;
    std::string const name = mFile.filename().string();
    std::string::size_type const dot = name.rfind('.');
    if (dot != std::string::npos && name.compare(dot, std::string::npos, kDiskImageExtension) == 0) {
        mountPoint = FindAvailableVolume(fs::path(Platform::Settings::VolumesFolder()) / kMountPointName);
        mounted = MountVolume(mFile, mountPoint);
        if (mounted) {
            target = FindFileWithExtension(mountPoint, kPackageExtension);
        } else {
            UM_LOG(install, error) << "Could not run install because " << mountPoint << "has not been mounted";
        }
    }

    // Whatever running the package does, a mounted image must be detached again, or every
    // later run leaves one more mount point behind.
    try {
        if (fs::exists(target, ec) && OpenInstaller(target.string(), mSilent)) {
            mStatus = InstallComplete;
        } else {
            UM_LOG(install, error) << "Could not find .pkg in " << mFile.string();
            mStatus = Error;
        }
    } catch (std::exception const& e) {
        UM_LOG(install, error) << "Install of " << mFile << " failed: " << e.what();
        mStatus = Error;
    } catch (...) {
        UM_LOG(install, error) << "Install of " << mFile << " failed";
        mStatus = Error;
    }

    if (mounted && fs::exists(mountPoint, ec)) {
        UnmountVolume(mountPoint);
    }
}

} // namespace Corvane::UpdateManager
