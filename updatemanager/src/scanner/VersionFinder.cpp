/*
 * Implements the finders: a file finder that checks a bundle path and reads its version, a
 * registry finder that only stores its key data, and a set that asks its finders in turn.
 */
#include "VersionFinder.h"

#include <boost/filesystem/operations.hpp>

#include "BundleVersion.h"
#include "UpdateManagerLog.h"
#include "location.h"

namespace Corvane::UpdateManager {

// Location tags are resolved once, here, so both Get and Path() see the final path.
FileVersionFinder::FileVersionFinder(std::string const& path) : mPath(ReplaceKnownLocation(path)) {}

std::string FileVersionFinder::ReplaceKnownLocation(std::string path)
{
    return Corvane::ReplaceKnownLocation(std::move(path));
}

bool FileVersionFinder::Get(std::string& version, bool& found) const
{
    // The throwing form on purpose: "not found" is an answer, any other failure to
    // query the item is the caller's to see.
    found = boost::filesystem::exists(boost::filesystem::path(mPath));
    if (!found) {
        return false;
    }
    if (!Platform::GetBundleVersion(mPath, version)) {
        // found stays true, so a set moves on to its next finder while still reporting the item as
        // present.
        return false;
    }
    UM_LOG(local, info) << "FileVersion: Found version " << version << " for item " << mPath;
    return true;
}

RegKeyVersionFinder::RegKeyVersionFinder(std::wstring const& key, std::wstring const& second, std::wstring const& third)
    : mSecond(second), mThird(third)
{
    // For example, L"HKLM\\Software\\Foo" splits into path L"HKLM\\Software" and name L"Foo".
    std::wstring::size_type const separator = key.find_last_of(L"/\\");
    if (separator == std::wstring::npos) {
        mKeyPath = key;
        mKeyName = key;
    } else {
        mKeyPath = key.substr(0, separator);
        mKeyName = key.substr(separator + 1);
    }
}

bool RegKeyVersionFinder::Get(std::string& /*version*/, bool& found) const
{
    found = false;
    return false;
}

VersionFinderSet::~VersionFinderSet()
{
    while (!mFinders.empty()) {
        mFinders.pop_back();
    }
}

void VersionFinderSet::Add(std::unique_ptr<VersionFinder> finder)
{
    mFinders.push_back(std::move(finder));
}

bool VersionFinderSet::Get(std::string& version, bool& found) const
{
    found = false;
    // "unknown" survives only as long as no finder writes to `version`.
    version = "unknown";
    for (auto const& finder : mFinders) {
        bool itemFound = false;
        bool const read = finder->Get(version, itemFound);
        // found accumulates across finders, so an item found by an earlier finder still counts
        // when a later one reads the version.
        found = found || itemFound;
        if (read) {
            return true;
        }
    }
    UM_LOG(local, info) << "VersionFinderSet: Didn't find any version number.";
    return false;
}

} // namespace Corvane::UpdateManager
