#pragma once

namespace Corvane::UpdateManager {

// The update state of one product. Stored in the product's Installer.
enum UpdateStatus
{
    Unknown = 0,
    UpToDate = 1,
    UpdateNeeded = 2,
    DownloadInProgress = 3,
    DownloadPaused = 4,
    DownloadFailed = 5,
    InstallerAvailable = 6,
    InstallerStart = 7,
    InstallInProgress = 8,
    InstallComplete = 9,
    OsNotSupported = 10,
    Error = 11
};

// The log text of a status; "<error>" for 5, 10 and any value outside 0..11. Never fails.
char const* ToString(UpdateStatus status);

} // namespace Corvane::UpdateManager
