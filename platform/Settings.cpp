/*
 * Reads each setting from an environment variable named kPrefix followed by the setting's name,
 * and falls back to a built-in default when the variable is unset or empty. Every accessor below
 * is a single Get call with its own name and default. Nothing is cached, so a change to the
 * environment shows on the next call.
 */
#include "Settings.h"

#include <cstdlib>

namespace Corvane::Platform::Settings {

std::string Get(std::string const& name, std::string const& defaultValue)
{
    std::string const variable = std::string(kPrefix) + name;
    char const* value = std::getenv(variable.c_str());
    // An empty value counts as unset, so no setting can be made empty when its default is not
    // empty.
    if (value == nullptr || *value == '\0') {
        return defaultValue;
    }
    return value;
}

std::string ResourceServer()
{
    return Get("RESOURCE_SERVER", "http://resources.corvane.com");
}
std::string OsVersion()
{
    return Get("OS_VERSION", "");
}
std::string HdiutilPath()
{
    return Get("HDIUTIL", "/usr/bin/hdiutil");
}
std::string UmountPath()
{
    return Get("UMOUNT", "/sbin/umount");
}
std::string VolumesFolder()
{
    return Get("VOLUMES", "/Volumes");
}
std::string OpenPath()
{
    return Get("OPEN", "/usr/bin/open");
}
std::string InstallerPath()
{
    return Get("INSTALLER", "/usr/sbin/installer");
}
std::string OpenWithPath()
{
    return Get("OPEN_WITH", "");
}
std::string InstallRoot()
{
    return Get("INSTALL_ROOT", "/");
}
std::string HelperSocketFolder()
{
    return Get("HELPER_SOCKET_DIR", "/var/run");
}
std::string HelperProgramPath()
{
    return Get("HELPER_PATH", "/Library/PrivilegedHelperTools/com.Corvane.UpdaterHelper");
}
std::string HelperUser()
{
    return Get("HELPER_USER", "");
}
bool AuthorizationGranted()
{
    // Any value other than exactly "refused" grants the right, including a misspelled one.
    return Get("AUTHORIZATION", "granted") != "refused";
}
std::string LogConfPath()
{
    return Get("LOG_CONF", "/Library/Corvane/log.conf");
}

} // namespace Corvane::Platform::Settings
