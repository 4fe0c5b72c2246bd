#include "Check.h"

#include <fstream>
#include <vector>

#include <Poco/Crypto/DigestEngine.h>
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
    // time. The crypto library's MD5 hashes a fifth faster than the portable Poco::MD5Engine
    // (same digest); verification rereads installers of a few gigabytes.
    std::vector<char> buffer(kChecksumBlockSize);
    Poco::Crypto::DigestEngine engine("MD5");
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
