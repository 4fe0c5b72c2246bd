#include "Check.h"

#include <fstream>
#include <vector>

#include <Poco/MD5Engine.h>
#include <boost/filesystem/operations.hpp>

namespace Corvane::UpdateManager::Check {

namespace {

constexpr std::size_t kChecksumBlockSize = 128 * 1024;

} // namespace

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
    // Large blocks straight into the engine: a digest stream would feed it 256 bytes at a
    // time, which costs a tenth of the hashing speed on an installer of a few gigabytes.
    std::vector<char> buffer(kChecksumBlockSize);
    Poco::MD5Engine engine;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() <= 0) {
            break;
        }
        engine.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    return Poco::DigestEngine::digestToHex(engine.digest());
}

} // namespace Corvane::UpdateManager::Check
