#pragma once

namespace Corvane::Platform {

// The running OS version as three numbers (major, minor, bugfix). A component that
// cannot be determined is 0; all three are 0 when the version is unknown.
struct OsVersionNumbers
{
    int major = 0;
    int minor = 0;
    int bugfix = 0;
};

OsVersionNumbers GetOsVersion();

} // namespace Corvane::Platform
