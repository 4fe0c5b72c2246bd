/*
 * Tests tokenize, which appends the text between runs of delimiter characters, and replace_all,
 * which substitutes occurrences from left to right without scanning inserted text again.
 */
#include <gtest/gtest.h>

#include "stlutils.h"

using Corvane::stlutils::replace_all;
using Corvane::stlutils::tokenize;

TEST(Tokenize, SplitsAtRunsOfDelimitersAndKeepsExistingTokens)
{
    struct Case
    {
        std::string text;
        std::string delimiters;
        std::vector<std::string> expected;
    } const cases[] = {
        {"  a\t b  ", " \t", {"a", "b"}},
        {"a..b", ".", {"a", "b"}},
        {".1.2.", ".", {"1", "2"}},
        {"", " ", {}},
        {" \t ", " \t", {}},
        {"single", " ", {"single"}},
        {"timing notice", " \t", {"timing", "notice"}},
    };
    for (auto const& c : cases) {
        std::vector<std::string> tokens;
        tokenize(c.text, tokens, c.delimiters);
        EXPECT_EQ(tokens, c.expected) << "text '" << c.text << "'";
    }

    // Tokens are appended to the vector, and existing contents are kept.
    std::vector<std::string> tokens{"kept"};
    tokenize("x y", tokens, " ");
    EXPECT_EQ(tokens, (std::vector<std::string>{"kept", "x", "y"}));
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutRescanning)
{
    // The match at index 2 is replaced, and scanning resumes after it. The "/./" that overlaps the
    // consumed text is therefore left, giving "/a/./b".
    EXPECT_EQ(replace_all("/a/././b", "/./", "/"), "/a/./b");
    // Inserted text is not scanned again, so each "a" doubles once and the loop ends.
    EXPECT_EQ(replace_all("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replace_all("abc", "x", "y"), "abc");
    EXPECT_EQ(replace_all("", "a", "b"), "");
    EXPECT_EQ(replace_all("abab", "ab", ""), "");
}

TEST(ReplaceAll, EmptyPatternReturnsTextUnchanged)
{
    // An empty pattern is treated as nothing to replace, not as a match at every position.
    EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}
