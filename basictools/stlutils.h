#pragma once

#include <string>
#include <vector>

namespace Corvane::stlutils {

// Appends to `tokens` the pieces of `text` separated by any character of `delimiters`.
// Runs of delimiters count as one separator; no empty token is ever produced and
// `tokens` is not cleared first.
void tokenize(std::string const& text, std::vector<std::string>& tokens, std::string const& delimiters);

// A copy of `text` with every occurrence of `pattern` replaced, left to right, without
// overlap; replaced text is not searched again. An empty pattern leaves `text` unchanged.
std::string replace_all(std::string const& text, std::string const& pattern, std::string const& replacement);

} // namespace Corvane::stlutils
