#include "OsVersion.h"

#include "Settings.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "stlutils.h"

namespace Corvane::Platform {

// There is no macOS version to ask here: the version is unknown unless the OS_VERSION
// setting names one (tests and the demo pretend to run a given release with it).
OsVersionNumbers GetOsVersion()
{
    OsVersionNumbers numbers;
    std::vector<std::string> parts;
    stlutils::tokenize(Settings::OsVersion(), parts, ".");
    int* const fields[] = {&numbers.major, &numbers.minor, &numbers.bugfix};
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i) {
        *fields[i] = std::atoi(parts[i].c_str());
    }
    return numbers;
}

} // namespace Corvane::Platform
