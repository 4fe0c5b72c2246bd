#include "Check.h"

#include <fstream>
#include <vector>

#include <Poco/DigestStream.h>
#include <Poco/MD5Engine.h>
#include <boost/filesystem/operations.hpp>

namespace Corvane::UpdateManager::Check {

std::int64_t ComputeSize(boost::filesystem::path const& file)
{
    if (!boost::filesystem::exists(boost::filesystem::status(file))) {
        return 0;
    }
    return static_cast<std::int64_t>(boost::filesystem::file_size(file));
}

std::string ComputeChecksum(boost::filesystem::path const& file)
{
    if (!boost::filesystem::exists(boost::filesystem::status(file))) {
        return std::string();
    }
    std::ifstream in(file.string(), std::ios::binary);
    std::vector<char> buffer(8192);
    Poco::MD5Engine engine;
    Poco::DigestOutputStream digest(engine);
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    while (in.gcount() > 0) {
        digest.write(buffer.data(), in.gcount());
        if (!in || !digest) {
            break;
        }
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    }
    digest.flush();
    return Poco::DigestEngine::digestToHex(engine.digest());
}

} // namespace Corvane::UpdateManager::Check
