/*
 * Maps each Location to a folder string through a table indexed by the enum's value, replacing a
 * leading '~' with HOME. It also rewrites a path that starts with one of four tags.
 * ReplaceKnownLocation looks the tag up in kTags and then calls GetLocation, so both use the same
 * table and the same HOME expansion.
 */
#include "location.h"

#include <cstdlib>

namespace Corvane {

namespace {

char const* const kFolders[] = {"/Library/", "", "", "~/Desktop/", "~/Downloads/", "~/", "/"};
constexpr int kLocationCount = sizeof(kFolders) / sizeof(kFolders[0]);

struct Tag
{
    char const* text;
    Location location;
};
Tag const kTags[] = {
    {"<pf86>", kLocationPf86},
    {"<pf64>", kLocationPf64},
    {"<data>", kLocationData},
    {"<user>", kLocationUser},
};

} // namespace

bool GetLocation(Location location, std::string& folder)
{
    int const index = static_cast<int>(location);
    if (index < 0 || index >= kLocationCount) {
        return false;
    }
    folder = kFolders[index];
    if (!folder.empty() && folder[0] == '~') {
        if (char const* home = std::getenv("HOME")) {
            folder.replace(0, 1, home);
        }
    }
    return true;
}

std::string ReplaceKnownLocation(std::string path)
{
    if (path.empty() || path[0] != '<') {
        return path;
    }
    std::string::size_type const close = path.find('>');
    if (close == std::string::npos) {
        return path;
    }
    // The tag runs up to the first '>'. With HOME "/h", "<user>docs" yields the tag "<user>",
    // whose folder "~/" becomes "/h/", so the result is "/h/docs". An unknown tag such as "<foo>x"
    // is returned unchanged.
    std::string const tag = path.substr(0, close + 1);
    for (Tag const& known : kTags) {
        if (tag == known.text) {
            std::string folder;
            if (GetLocation(known.location, folder)) {
                path.replace(0, tag.size(), folder);
            }
            return path;
        }
    }
    return path;
}

} // namespace Corvane
