/*
 * Checks a resource-server answer and keeps its first resource as the product's properties. Init
 * decides validity once, and the getters and Show then only read what it stored.
 */
#include "ProductResources.h"

#include <iostream>

#include <boost/property_tree/exceptions.hpp>

#include "UpdateManagerLog.h"

namespace Corvane::UpdateManager {

std::string ProductResources::CreatePath(std::string sku, std::string platform, std::string version)
{
    return "/api/resources/soft/" + sku + "/" + platform + "/" + version;
}

ProductResources::ProductResources(boost::property_tree::ptree& answer)
{
    Init(answer);
}

void ProductResources::Init(boost::property_tree::ptree& answer)
{
    try {
        // A missing "total" throws ptree_bad_path, and one that is not an integer throws
        // ptree_bad_data; both are caught below.
        int const total = answer.get<int>("total");
        boost::property_tree::ptree const list = answer.get_child("resources");
        std::size_t const count = list.size();
        if (count == 0) {
            UM_LOG(resources, warning) << "Resource is empty";
        } else if (static_cast<long long>(count) == total) {
            mValidResources = true;
            UM_LOG(resources, debug) << "Parsing " << total << " resources";
            // Only the first element is kept, even when the answer holds several.
            mProductProperties = list.front().second;
        } else {
            UM_LOG(resources, error) << "Invalid resources: "
                                     << "got " << count << " while "
                                     << "total indicates " << total;
        }
    } catch (boost::property_tree::ptree_bad_path const& exception) {
        UM_LOG(resources, error) << "Ptree bad path exception: " << exception.what();
    } catch (boost::property_tree::ptree_bad_data const& exception) {
        UM_LOG(resources, error) << "Ptree bad data exception: " << exception.what();
    } catch (std::exception const& exception) {
        UM_LOG(resources, error) << "STD exception " << exception.what();
    } catch (...) {
        UM_LOG(resources, error) << "unknown exception";
    }
}

void ProductResources::Show() const
{
    Show(std::string(), mProductProperties, 0);
}

void ProductResources::Show(std::string const& name, boost::property_tree::ptree const& node, int depth) const
{
    // Each level adds one space, so a node two levels down prints as "  +name : value {".
    std::string const indent(static_cast<std::size_t>(depth), ' ');
    std::cout << indent << "+" << name << " : " << node.data() << " {" << std::endl;
    for (auto const& child : node) {
        Show(child.first, child.second, depth + 1);
    }
    std::cout << indent << "}" << std::endl;
}

} // namespace Corvane::UpdateManager
