/*
 * Reads a bundle's CFBundleVersion text on POSIX by loading Contents/Info.plist whole and parsing
 * it with libplist.
 */
#include "BundleVersion.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include <plist/plist.h>

namespace Corvane::Platform {

namespace {

struct PlistFree
{
    // Frees the parsed tree through its root node.
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

} // namespace

// Here a bundle is a folder with Contents/Info.plist, as on macOS; libplist reads the
// XML and the binary form alike.
bool ReadBundleVersionText(std::string const& bundlePath, std::string& text)
{
    std::ifstream in(bundlePath + "/Contents/Info.plist", std::ios::binary);
    if (!in) {
        return false;
    }
    std::string const content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // plist_from_memory takes a 32-bit length, so a larger file is refused; an empty one has
    // nothing to parse.
    if (in.bad() || content.empty() || content.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }

    plist_t parsed = nullptr;
    plist_from_memory(content.data(), static_cast<std::uint32_t>(content.size()), &parsed);
    // The root is owned before any check, so every return below frees the tree.
    PlistPtr const root(parsed);
    if (!root || plist_get_node_type(parsed) != PLIST_DICT) {
        return false;
    }
    plist_t const value = plist_dict_get_item(parsed, "CFBundleVersion");
    if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) {
        return false;
    }
    char* raw = nullptr;
    plist_get_string_val(value, &raw);
    if (raw == nullptr) {
        return false;
    }
    // plist_get_string_val hands over its own copy of the string, which is freed once copied into
    // `text`.
    text = raw;
    std::free(raw);
    return true;
}

} // namespace Corvane::Platform
