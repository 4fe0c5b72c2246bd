#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

namespace Corvane::UpdateManager::Check {

// Size of `file` in bytes; 0 when it does not exist. Throws
// boost::filesystem::filesystem_error for a directory or a failed query.
std::int64_t ComputeSize(boost::filesystem::path const& file);

// MD5 of the content of `file` as 32 lower-case hexadecimal characters; empty when the
// file does not exist. A file that exists but cannot be opened gives the MD5 of nothing.
std::string ComputeChecksum(boost::filesystem::path const& file);

} // namespace Corvane::UpdateManager::Check
