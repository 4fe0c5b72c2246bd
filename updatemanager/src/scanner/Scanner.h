#pragma once

#include <map>
#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree.hpp>

#include "VersionFinder.h"

namespace Corvane::UpdateManager {

// Finds which products are installed here, and in which version, from a JSON scanner
// definition file:
//   {"scanner": [{"name": "Foo", "sku": "FOO-1", "rules": [{"file": "<pf64>/Applications/Foo.app"},
//                                                           {"regkey": ["HKLM\\Software\\Foo", "Version"]}]}]}
// Built and queried on the thread that owns the update manager; no locks. Records go to
// the `local` channel. Queries may throw boost::filesystem::filesystem_error when an
// item's status cannot be read (other than "not found").
class Scanner
{
public:
    // Loads the definition file. An empty, missing or unreadable path leaves a scanner
    // that knows no product and reports nothing installed (IsInitialized() false).
    explicit Scanner(boost::filesystem::path definitionFile);

    Scanner(Scanner const&) = delete;
    Scanner& operator=(Scanner const&) = delete;

    // False when the definition file was missing or not readable as JSON. A file
    // without "scanner" is loaded (true) and defines no product.
    bool IsInitialized() const { return mInitialized; }

    // Whether the definition file names `sku`, even if none of its rules was usable.
    bool HasDefinition(std::string const& sku) const;

    // Appends the finders of the rule entries in `rules` to the set of `sku` (created
    // if missing). Unknown rules are skipped with a warning.
    void AddProduct(std::string const& sku, boost::property_tree::ptree const& rules);

    // (sku, version) when `sku` is found installed, two empty texts otherwise. The
    // version is "unknown" when the item exists but its version could not be read.
    std::pair<std::string, std::string> Scan(std::string const& sku) const;

    // SKU -> version of every defined product found installed.
    std::map<std::string, std::string> Scan() const;

private:
    bool Load(boost::filesystem::path file);

    std::map<std::string, VersionFinderSet> mDefinitions;
    bool mInitialized = false;
};

} // namespace Corvane::UpdateManager
