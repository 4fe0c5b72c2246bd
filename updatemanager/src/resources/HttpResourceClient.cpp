#include "HttpResourceClient.h"

#include <sstream>

#include <Poco/Exception.h>
#include <boost/property_tree/json_parser.hpp>

#include "UpdateManagerLog.h"

namespace Corvane::UpdateManager {

bool HttpResourceClient::Get(std::string const& url, boost::property_tree::ptree& result,
                             std::function<void(double)> /*progress*/)
{
    std::stringstream body;
    try {
        Setup(url);
    } catch (Poco::Exception const& exception) {
        // A SKU with a malformed escape makes a URL the parser rejects: a failed query of
        // this product, not a reason to stop asking for the others.
        UM_LOG(internet, error) << "Invalid URL " << WithoutPassword(url, url) << ": " << exception.displayText();
        return false;
    }
    if (!HasSetupSucceeded()) {
        return false;
    }
    while (HasBytesToRead()) {
        Read(body);
    }
    if (GetResult() != kComplete) {
        return false;
    }
    try {
        body.seekg(0);
        boost::property_tree::read_json(body, result);
        return true;
    } catch (boost::property_tree::json_parser_error const& exception) {
        UM_LOG(internet, error) << "Invalid json format Response";
        UM_LOG(internet, error) << "Error: " << exception.what();
        return false;
    }
}

} // namespace Corvane::UpdateManager
