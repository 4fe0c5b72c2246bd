#pragma once

#include <functional>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "HttpClient.h"

namespace Corvane::UpdateManager {

// One GET whose body is read into memory and parsed as JSON. Keeps the inherited session
// between queries, so a run of queries to one server shares a connection. Used by one
// thread at a time; blocks for the whole query (up to the 10 s timeout per step).
class HttpResourceClient : public HttpClient
{
public:
    // Fetches `url` ("http://" is added when it has no http scheme) and parses the body
    // into `result`. True only when the body was read completely and is JSON; `result` is
    // replaced only then. After false, GetResult() is 4 for a connection failure (the
    // server is unreachable) and something else for any other failure (refused status,
    // read error, bad JSON, a URL that does not parse). `progress` is never called.
    bool Get(std::string const& url, boost::property_tree::ptree& result, std::function<void(double)> progress);
};

} // namespace Corvane::UpdateManager
