#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Corvane::UpdateManager {

// Tells whether one product is installed here and in which version. Finders are built
// by the scanner while loading and queried on the thread that owns the scanner; Get is
// const and takes no lock.
class VersionFinder
{
public:
    virtual ~VersionFinder() = default;

    // `found`: whether the product's item exists. Returns true when a version was read,
    // which is then in `version`. `found` may be true while the result is false (item
    // present, no readable version), and `version` may be written even on false.
    virtual bool Get(std::string& version, bool& found) const = 0;
};

// Finds an application bundle at a path and reads its bundle version.
class FileVersionFinder : public VersionFinder
{
public:
    // `path` may begin with a location tag ("<user>", "<data>", "<pf86>", "<pf64>").
    explicit FileVersionFinder(std::string const& path);

    // Throws boost::filesystem::filesystem_error when the status of the item cannot be
    // queried for a reason other than "not found" (a parent folder not readable).
    bool Get(std::string& version, bool& found) const override;

    std::string const& Path() const { return mPath; }

    static std::string ReplaceKnownLocation(std::string path);

private:
    std::string mPath;
};

// Holds the data of a registry-key rule. There is no registry on this platform, so it
// never finds anything.
class RegKeyVersionFinder : public VersionFinder
{
public:
    // `key` is split at its last '/' or '\\' into key path and key name; without either
    // separator both hold the whole key. `third` is empty for a rule of two strings.
    RegKeyVersionFinder(std::wstring const& key, std::wstring const& second, std::wstring const& third);

    // Sets `found` to false and returns false; `version` is untouched.
    bool Get(std::string& version, bool& found) const override;

    std::wstring const& KeyPath() const { return mKeyPath; }
    std::wstring const& KeyName() const { return mKeyName; }
    std::wstring const& Second() const { return mSecond; }
    std::wstring const& Third() const { return mThird; }

private:
    std::wstring mKeyPath;
    std::wstring mKeyName;
    std::wstring mSecond;
    std::wstring mThird;
};

// The ordered finders of one product; owns them.
class VersionFinderSet : public VersionFinder
{
public:
    VersionFinderSet() = default;
    VersionFinderSet(VersionFinderSet&&) = default;
    VersionFinderSet& operator=(VersionFinderSet&&) = default;
    // Destroys the finders from last to first.
    ~VersionFinderSet() override;

    void Add(std::unique_ptr<VersionFinder> finder);
    std::size_t Size() const { return mFinders.size(); }

    // Asks the finders in order and stops at the first that reads a version. `version`
    // starts as "unknown"; `found` is true when any finder asked found its item. Writes
    // "VersionFinderSet: Didn't find any version number." on `local` when none read one.
    // Filesystem errors of a finder propagate.
    bool Get(std::string& version, bool& found) const override;

private:
    std::vector<std::unique_ptr<VersionFinder>> mFinders;
};

} // namespace Corvane::UpdateManager
