/*
 * Provides two string helpers. tokenize alternates find_first_not_of and find_first_of searches.
 * replace_all resumes each search after the inserted replacement.
 */
#include "stlutils.h"

namespace Corvane::stlutils {

void tokenize(std::string const& text, std::vector<std::string>& tokens, std::string const& delimiters)
{
    std::string::size_type start = text.find_first_not_of(delimiters);
    std::string::size_type stop = text.find_first_of(delimiters, start);
    // For example, "  a  b" with " " yields "a" then "b". For a text made only of delimiters, both
    // searches return npos at once and nothing is added.
    while (start != std::string::npos || stop != std::string::npos) {
        tokens.push_back(text.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
        start = text.find_first_not_of(delimiters, stop);
        stop = text.find_first_of(delimiters, start);
    }
}

std::string replace_all(std::string const& text, std::string const& pattern, std::string const& replacement)
{
    std::string result = text;
    if (pattern.empty()) {
        // Nothing to find: searching for "" would match at every position forever.
        return result;
    }
    std::string::size_type pos = 0;
    while ((pos = result.find(pattern, pos)) != std::string::npos) {
        result.replace(pos, pattern.size(), replacement);
        pos += replacement.size();
    }
    return result;
}

} // namespace Corvane::stlutils
