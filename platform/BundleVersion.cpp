#include "BundleVersion.h"

#include <stdexcept>
#include <vector>

#include "stlutils.h"

namespace Corvane::Platform {

namespace {

// The version text is copied into a buffer of this size, terminator included; a longer
// text is not a version.
constexpr std::size_t kVersionBufferSize = 30;

} // namespace

bool NormaliseBundleVersion(std::string const& text, std::string& version)
{
    if (text.size() + 1 > kVersionBufferSize) {
        return false;
    }
    std::vector<std::string> tokens;
    stlutils::tokenize(text, tokens, ".");
    if (tokens.size() < 3) {
        return false;
    }
    try {
        std::string const threeNumbers = std::to_string(std::stoul(tokens[0], nullptr, 10)) + "."
                                         + std::to_string(std::stoul(tokens[1], nullptr, 10)) + "."
                                         + std::to_string(std::stoul(tokens[2], nullptr, 10));
        version = threeNumbers;
        if (tokens.size() == 3) {
            return true;
        }
        version += "." + std::to_string(std::stoul(tokens[3], nullptr, 10));
        return true;
    } catch (std::logic_error const&) {
        // invalid_argument (no leading digits) and out_of_range (too large)
        return false;
    }
}

bool GetBundleVersion(std::string const& bundlePath, std::string& version)
{
    std::string text;
    if (!ReadBundleVersionText(bundlePath, text)) {
        return false;
    }
    return NormaliseBundleVersion(text, version);
}

} // namespace Corvane::Platform
