#pragma once

#include <cstdint>
#include <string>

#include <boost/property_tree/ptree.hpp>

namespace Corvane::UpdateManager {

// What is known of one product: the installed version and the server's latest release.
struct ProductDescription
{
    std::string mLocalVersion;
    std::string mName;
    std::string mSku;
    std::string mVersion;
    std::string mPermalink;
    std::string mProductPage;
    std::string mPlatformMinVersion;
    std::string mPlatformMaxVersion;
    std::string mPlatformDisplayVersion;
    std::uint64_t mSize = 0;
    std::string mChecksum;

    // Up to four dotted 16-bit components packed into 64 bits (first component highest),
    // so that numeric order is version order. 0 when the text is not a version (fewer than
    // two components, or a component that is not a 16-bit number). Never throws.
    static std::uint64_t StringVersionToInt(std::string const& version);

    // Whether the running OS lies in [mPlatformMinVersion, mPlatformMaxVersion]; an empty
    // bound is open, and an OS version that cannot be determined is always supported.
    bool IsOsSupported() const;
};

class ProductDescriptionFactory
{
public:
    // Fills `description` from one product properties object of the resource server when
    // its "product_sku" equals `sku`. False when it does not, or when a required key is
    // missing (the reason goes to standard output; fields filled so far keep their values).
    virtual bool Create(std::string const& sku, std::string localVersion, boost::property_tree::ptree const& properties,
                        ProductDescription& description);
};

} // namespace Corvane::UpdateManager
