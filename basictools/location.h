#pragma once

#include <string>

namespace Corvane {

// The known folders a scanner rule or the update manager can name. The folders of the
// user ('~') follow the HOME variable at the time of the call.
enum Location : int
{
    kLocationData = 0,      // "/Library/", rule tag "<data>"
    kLocationPf86 = 1,      // empty on this platform, rule tag "<pf86>"
    kLocationPf64 = 2,      // empty on this platform, rule tag "<pf64>"
    kLocationDesktop = 3,   // "~/Desktop/"
    kLocationDownloads = 4, // "~/Downloads/"
    kLocationUser = 5,      // "~/", rule tag "<user>"
    kLocationRoot = 6,      // "/"
};

// Sets `folder` to the folder of `location`, a leading '~' replaced by the value of HOME
// when HOME is set (kept otherwise). Returns false and leaves `folder` alone for a value
// outside the table; true otherwise, also for the empty folders. Any thread.
bool GetLocation(Location location, std::string& folder);

// `path` with a leading location tag ("<pf86>", "<pf64>", "<data>", "<user>",
// case-sensitive) replaced by its folder. Nothing else changes: no separator is added or
// removed between the folder and the rest. A path without a known tag is returned as is.
std::string ReplaceKnownLocation(std::string path);

} // namespace Corvane
