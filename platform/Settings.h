#pragma once

#include <string>

// Every setting of the updater, read from the environment. Each variable carries the
// prefix CORVANE_UPDATER_; an unset or empty variable gives the default, which is the
// value on a shipped macOS system. Tests and the demo point these at the stand-ins.
// README lists them all.
namespace Corvane::Platform::Settings {

inline constexpr char const* kPrefix = "CORVANE_UPDATER_";

// The value of CORVANE_UPDATER_<name>, or `defaultValue` when unset or empty.
std::string Get(std::string const& name, std::string const& defaultValue);

// RESOURCE_SERVER: base address of the maker's resource server.
std::string ResourceServer();
// OS_VERSION: the OS version to report ("10.13.6"); empty asks the system.
std::string OsVersion();
// HDIUTIL: the disk-image tool. UMOUNT: the unmount tool. VOLUMES: the mount folder.
std::string HdiutilPath();
std::string UmountPath();
std::string VolumesFolder();
// OPEN: the tool that opens a package for the user. INSTALLER: the package installer.
std::string OpenPath();
std::string InstallerPath();
// OPEN_WITH: the program the `open` stand-in starts on the file (empty: none, it returns
// at once, as when the user quits the installer application without installing).
std::string OpenWithPath();
// INSTALL_ROOT: the folder the `installer` stand-in treats as the root of the system
// volume, so that a test installs into a sandbox ("/" on a real system).
std::string InstallRoot();
// HELPER_SOCKET_DIR: folder of the helper's socket. HELPER_PATH: the helper program.
std::string HelperSocketFolder();
std::string HelperProgramPath();
// HELPER_USER: the one user (name or numeric uid) whose requests the helper serves; empty
// means the user who started the helper.
std::string HelperUser();
// AUTHORIZATION: "granted" or "refused"; the stand-in answer to a rights request.
bool AuthorizationGranted();
// LOG_CONF: the log engine's configuration file.
std::string LogConfPath();

} // namespace Corvane::Platform::Settings
