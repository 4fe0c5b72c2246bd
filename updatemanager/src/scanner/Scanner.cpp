/*
 * Loads the scanner definition JSON into one VersionFinderSet per SKU, then answers which of those
 * products are installed by asking each set's finders. Load runs once from the constructor and
 * feeds AddProduct; after that, the Scan overloads only read mDefinitions.
 */
#include "Scanner.h"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/json_parser.hpp>

#include "CTiming.h"
#include "UpdateManagerLog.h"

namespace Corvane::UpdateManager {

namespace pt = boost::property_tree;

Scanner::Scanner(boost::filesystem::path definitionFile)
{
    mInitialized = Load(std::move(definitionFile));
}

bool Scanner::Load(boost::filesystem::path file)
{
    // An empty path skips this check; read_json then cannot open it, and the catch below returns
    // false.
    if (!file.empty() && !boost::filesystem::exists(file)) {
        UM_LOG(local, error) << "Could not find scanner definition file: " << file;
        return false;
    }

    pt::ptree tree;
    try {
        pt::read_json(file.string(), tree);
    } catch (std::exception const& e) {
        // Besides the parser's errors, a read failure of the stream (a folder given as
        // the file) arrives as std::ios_base::failure.
        UM_LOG(local, error) << " Caught exception while parsing json file " << file << " for the following reason:\n"
                             << e.what();
        return false;
    }

    pt::ptree const* products = nullptr;
    try {
        products = &tree.get_child("scanner");
    } catch (pt::ptree_error const& e) {
        UM_LOG(local, error) << "'scanner' node not found in scanner definition file: " << e.what();
        // The file did parse, so the scanner counts as initialized even though it defines no
        // product.
        return true;
    }

    for (auto const& entry : *products) {
        // Declared outside the try so the warning can name the product when "sku" or "rules" is
        // missing; it stays empty when "name" itself is missing.
        std::string name;
        try {
            name = entry.second.get<std::string>("name");
            std::string const sku = entry.second.get<std::string>("sku");
            pt::ptree const& rules = entry.second.get_child("rules");
            // A product whose entry throws is skipped, and products already added stay.
            AddProduct(sku, rules);
        } catch (pt::ptree_error const& e) {
            UM_LOG(local, warning) << "Bad scanner definition for product '" << name << "': " << e.what();
        }
    }
    return true;
}

bool Scanner::HasDefinition(std::string const& sku) const
{
    return mDefinitions.count(sku) != 0;
}

void Scanner::AddProduct(std::string const& sku, pt::ptree const& rules)
{
    // operator[] creates the set up front, so the SKU counts for HasDefinition even when no rule
    // below is usable.
    VersionFinderSet& finders = mDefinitions[sku];
    for (auto const& rule : rules) {
        if (rule.second.empty()) {
            continue;
        }
        // Only the first key of each rule object is read, so a rule written as {"file": ...,
        // "regkey": ...} yields just its "file" finder.
        auto const& first = *rule.second.begin();
        std::string const& kind = first.first;
        pt::ptree const& value = first.second;

        if (kind == "file") {
            finders.Add(std::make_unique<FileVersionFinder>(value.data()));
            continue;
        }
        if (kind == "regkey") {
            // JSON array elements become children, so size counts the strings; the check also
            // keeps index within strings[3].
            if (value.size() == 2 || value.size() == 3) {
                std::wstring strings[3];
                int index = 0;
                for (auto const& text : value) {
                    // Byte by byte: each byte of the UTF-8 text becomes one wide character.
                    for (unsigned char byte : text.second.data()) {
                        // A two-byte UTF-8 character therefore becomes two wide characters.
                        strings[index].push_back(static_cast<wchar_t>(byte));
                    }
                    ++index;
                }
                finders.Add(std::make_unique<RegKeyVersionFinder>(strings[0], strings[1], strings[2]));
                continue;
            }
            // There is no continue here, so a malformed regkey rule also gets the unknown-rule
            // warning below.
            UM_LOG(local, warning) << "Missing a string in  RegkeyVersionFinder definition in json'" << kind << "'";
        }
        UM_LOG(local, warning) << "Could not add Unknown Rule '" << kind << "'";
    }
    UM_LOG(local, info) << "Product " << sku << " has " << finders.Size() << " rules to find the product";
}

std::pair<std::string, std::string> Scanner::Scan(std::string const& sku) const
{
    UM_LOG(local, info) << "Searching for " << sku;
    std::pair<std::string, std::string> result;
    auto const definition = mDefinitions.find(sku);
    if (definition != mDefinitions.end()) {
        std::string version;
        bool found = false;
        definition->second.Get(version, found);
        if (found) {
            result = {sku, version};
        }
    }
    // When nothing was found, this logs "Found /".
    UM_LOG(local, info) << "Found " << result.first << "/" << result.second;
    return result;
}

std::map<std::string, std::string> Scanner::Scan() const
{
    CTiming timing("Complete Scan", true);
    UM_LOG(local, info) << "FULL SCAN";
    std::map<std::string, std::string> result;
    // Results follow the SKUs' sorted order, and products not found are left out instead of being
    // mapped to empty texts.
    for (auto const& [sku, finders] : mDefinitions) {
        std::string version;
        bool found = false;
        finders.Get(version, found);
        if (found) {
            result[sku] = version;
        }
    }
    return result;
}

} // namespace Corvane::UpdateManager
