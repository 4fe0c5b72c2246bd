#pragma once

#include <string>

#include <boost/filesystem/directory.hpp>

namespace Corvane::UpdateManager {

// Tells whether a directory entry is a regular file (links followed) whose extension, the
// text after the last "." of its path, is exactly `mExtension`. A folder is never a match,
// so a bundle-style package is not found. Logs every regular file it looks at (channel
// install). Never throws.
class HasExtensionPredicate
{
public:
    // `extension` without its dot, e.g. "pkg".
    explicit HasExtensionPredicate(std::string const& extension);

    bool operator()(boost::filesystem::directory_entry const& entry) const;

private:
    std::string mExtension;
};

} // namespace Corvane::UpdateManager
