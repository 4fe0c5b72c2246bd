/*
 * Turns version texts into ordered 64-bit numbers, checks the running OS against a product's
 * platform bounds, and fills a ProductDescription from one resource-server properties object.
 * IsOsSupported passes the OS version and both bounds through StringVersionToInt, so all three are
 * compared in the same packed form.
 */
#include "ProductDescription.h"

#include <iostream>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/exceptions.hpp>

#include "OsVersion.h"

namespace Corvane::UpdateManager {

namespace pt = boost::property_tree;

std::uint64_t ProductDescription::StringVersionToInt(std::string const& version)
{
    std::vector<std::string> parts;
    // Runs of dots count as one separator, so "10..12" splits into "10" and "12".
    boost::split(parts, version, boost::is_any_of("."), boost::token_compress_on);
    if (parts.size() < 2) {
        return 0;
    }
    std::uint64_t result = 0;
    // Missing components count as 0, and any beyond the fourth are ignored. For example, "10.12.6"
    // packs as 10, 12, 6, 0, one per 16-bit slot from the top.
    for (std::size_t i = 0; i < 4; ++i) {
        unsigned short component = 0;
        if (i < parts.size()) {
            try {
                // A component such as "70000" or "1a" throws here, and that makes the whole result
                // 0.
                component = boost::lexical_cast<unsigned short>(parts[i]);
            } catch (boost::bad_lexical_cast const&) {
                return 0;
            }
        }
        result = (result << 16) | component;
    }
    return result;
}

bool ProductDescription::IsOsSupported() const
{
    Platform::OsVersionNumbers const os = Platform::GetOsVersion();
    std::uint64_t const current =
        StringVersionToInt(std::to_string(os.major) + "." + std::to_string(os.minor) + "." + std::to_string(os.bugfix));
    if (current == 0) {
        return true;
    }
    bool supported = true;
    if (!mPlatformMinVersion.empty()) {
        // A minimum that does not parse packs to 0 and so admits every OS.
        supported = current >= StringVersionToInt(mPlatformMinVersion);
    }
    if (!mPlatformMaxVersion.empty()) {
        // The appended component makes the maximum include every later release within
        // its last given component: a maximum of 10.12 admits 10.12.6.
        std::uint64_t const max = StringVersionToInt(mPlatformMaxVersion + "." + std::to_string(65535));
        // A maximum that does not parse packs to 0; since current is not 0 here, it rejects every
        // OS.
        supported = supported && max >= current;
    }
    return supported;
}

bool ProductDescriptionFactory::Create(std::string const& sku, std::string localVersion, pt::ptree const& properties,
                                       ProductDescription& description)
{
    try {
        // A missing "product_sku" throws ptree_bad_path and ends in the false below, just like a
        // mismatch.
        if (properties.get<std::string>("product_sku") != sku) {
            return false;
        }
        description.mSku = sku;
        description.mLocalVersion = std::move(localVersion);
        description.mName = properties.get<std::string>("name");
        description.mPermalink = properties.get<std::string>("permalink");
        description.mVersion = properties.get<std::string>("version");
        std::string const page = properties.get<std::string>("links.product_page.href", "");
        // "resources_site_link" is required only when the product-page link is missing or empty.
        description.mProductPage = page.empty() ? properties.get<std::string>("resources_site_link") : page;
        description.mPlatformMinVersion = properties.get<std::string>("platform_min_version", "");
        description.mPlatformMaxVersion = properties.get<std::string>("platform_max_version", "");
        description.mPlatformDisplayVersion = properties.get<std::string>("platform_display_version", "");
        // A missing size, or one that does not read as an unsigned number, gives 0 instead of
        // failing the whole description.
        description.mSize = properties.get_optional<std::uint64_t>("size").value_or(0);
        description.mChecksum = properties.get<std::string>("checksum", "");
        return true;
    } catch (pt::ptree_bad_path const& e) {
        std::cout << e.what() << std::endl;
    } catch (pt::ptree_bad_data const& e) {
        std::cout << e.what() << std::endl;
    }
    return false;
}

} // namespace Corvane::UpdateManager
