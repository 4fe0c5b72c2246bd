#pragma once

#include <string>

#include <boost/property_tree/ptree.hpp>

namespace Corvane::UpdateManager {

// The resource server's answer to a product query, checked for shape: a "total" count and
// a "resources" array of that many objects, the first of which describes the product.
// Every shape fault leaves the answer invalid and writes one record on the resources
// channel; nothing is thrown.
class ProductResources
{
public:
    // "/api/resources/soft/" + sku + "/" + platform + "/" + version, nothing escaped.
    static std::string CreatePath(std::string sku, std::string platform, std::string version);

    explicit ProductResources(boost::property_tree::ptree& answer);

    // Checks `answer` and keeps a copy of its first resource when the shape is right.
    void Init(boost::property_tree::ptree& answer);

    bool IsValidResources() const { return mValidResources; }
    // The first element of "resources" when valid; an empty tree otherwise.
    boost::property_tree::ptree const& GetProductProperties() const { return mProductProperties; }

    // Writes the product properties to standard output as an indented tree.
    void Show() const;
    void Show(std::string const& name, boost::property_tree::ptree const& node, int depth) const;

private:
    bool mValidResources = false;
    boost::property_tree::ptree mProductProperties;
};

} // namespace Corvane::UpdateManager
