/*
 * Tests ProductDescription's version parsing and its OS range check, and how
 * ProductDescriptionFactory fills a description from a JSON property tree. StringVersionToInt
 * packs up to four dotted parts into 16-bit fields of a 64-bit number, and Encode rebuilds the
 * expected values. IsOsSupported takes the running OS version from CORVANE_UPDATER_OS_VERSION,
 * which each case sets with ScopedEnv, and compares it with the description's minimum and maximum.
 * The factory tests check the required keys, the fallbacks for product page and size, output to
 * standard output, and that a foreign SKU leaves the description empty.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <boost/property_tree/json_parser.hpp>

#include "ProductDescription.h"
#include "TempDir.h"

using namespace Corvane::UpdateManager;
using Corvane::Testing::ScopedEnv;

namespace {

// Puts a in the top 16 bits and d in the lowest, so Encode(1, 2, 0, 0) is 0x0001000200000000. A
// part above 65535 would spill into its neighbour's field, so every argument given here stays at
// or below 65535.
std::uint64_t Encode(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d)
{
    return (a << 48) | (b << 32) | (c << 16) | d;
}

// read_json throws on malformed text, so every JSON string in these tests must parse.
boost::property_tree::ptree Json(std::string const& text)
{
    boost::property_tree::ptree tree;
    std::istringstream in(text);
    boost::property_tree::read_json(in, tree);
    return tree;
}

} // namespace

// A valid version has two to four parts, each 0 to 65535. Examples: "1..2" merges the separators
// into Encode(1, 2, 0, 0), and "1.-1" wraps -1 to 65535, giving Encode(1, 65535, 0, 0). A single
// number, a letter, a blank, a part above 65535, or a leading or trailing dot all give 0.
TEST(StringVersionToInt, EncodesDottedVersions)
{
    struct Case
    {
        char const* text;
        std::uint64_t expected;
        char const* rule;
    } const cases[] = {
        {"1.2", Encode(1, 2, 0, 0), "two parts"},
        {"1.2.3", Encode(1, 2, 3, 0), "three parts"},
        {"1.2.3.4", Encode(1, 2, 3, 4), "four parts"},
        {"1.2.3.4.5", Encode(1, 2, 3, 4), "parts after the fourth are ignored"},
        {"10.12.65535", Encode(10, 12, 65535, 0), "largest 16-bit component"},
        {"1..2", Encode(1, 2, 0, 0), "adjacent separators merge"},
        {"1.-1", Encode(1, 65535, 0, 0), "minus one wraps to 65535"},
        {"+1.2", Encode(1, 2, 0, 0), "leading plus"},
        {"1", 0, "a single number is not a version"},
        {"", 0, "empty text"},
        {"1.2b", 0, "a letter"},
        {"1.70000", 0, "component above 65535"},
        {"1. 2", 0, "blanks are not digits"},
        {".1.2", 0, "leading separator gives an empty first part"},
        {"1.2.", 0, "trailing separator gives an empty last part"},
        {"abc", 0, "not a version"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(ProductDescription::StringVersionToInt(c.text), c.expected) << c.text << ": " << c.rule;
    }
    EXPECT_GT(ProductDescription::StringVersionToInt("2.0"), ProductDescription::StringVersionToInt("1.99.99.99"));
    EXPECT_EQ(ProductDescription::StringVersionToInt("1.2"), ProductDescription::StringVersionToInt("1.2.0.0"));
}

// The expected results are not plain comparisons of encoded numbers. A maximum of "10" admits
// 10.13.6, a maximum of "10.12" admits 10.12.6, and an exact maximum excludes 10.12.7. A minimum
// that encodes to 0 admits every OS, while a maximum of "abc" refuses every known OS.
TEST(IsOsSupported, ChecksTheRunningVersionAgainstTheRange)
{
    struct Case
    {
        char const* os;
        char const* min;
        char const* max;
        bool expected;
        char const* rule;
    } const cases[] = {
        {"10.13.6", "10.9", "10.13", true, "inside the range"},
        {"10.13.6", "", "10.12", false, "above the maximum"},
        {"10.13.6", "10.14", "", false, "below the minimum"},
        {"10.13.6", "10", "", true, "a minimum that does not encode admits every OS"},
        {"10.13.6", "", "abc", false, "a maximum that does not encode refuses every known OS"},
        {"10.13.6", "", "10", true, "a single-part maximum admits its whole major release"},
        {"10.12.6", "", "10.12", true, "a maximum admits later releases of its last component"},
        {"10.12.6", "", "10.12.6", true, "an exact maximum is inclusive"},
        {"10.12.7", "", "10.12.6", false, "past an exact maximum"},
        {"10.13.6", "10.13.6", "", true, "an exact minimum is inclusive"},
        {"10.13.6", "", "", true, "no bounds"},
        {"", "99.0", "1.0", true, "an OS version that cannot be determined is never refused"},
    };
    for (auto const& c : cases) {
        // The running OS version is read from this variable. The last row leaves it empty, and
        // that OS is admitted even though its minimum lies above its maximum.
        ScopedEnv os("CORVANE_UPDATER_OS_VERSION", c.os);
        ProductDescription description;
        // The bounds are set directly on the fields, and an empty string means no bound on that
        // side.
        description.mPlatformMinVersion = c.min;
        description.mPlatformMaxVersion = c.max;
        EXPECT_EQ(description.IsOsSupported(), c.expected) << c.rule;
    }
}

TEST(ProductDescriptionFactory, FillsEveryFieldFromTheProperties)
{
    // The extra key "other" must not stop creation.
    auto const properties = Json(R"({
        "product_sku": "abc", "name": "My Product", "permalink": "http://h/p/My.dmg", "version": "2.0",
        "links": {"product_page": {"href": "http://h/page"}}, "resources_site_link": "http://h/site",
        "platform_min_version": "10.9", "platform_max_version": "10.13", "platform_display_version": "10.9+",
        "size": 123, "checksum": "0123abcd", "other": "ignored"})");
    ProductDescription description;
    ProductDescriptionFactory factory;
    // The SKU and the installed version are arguments, and the installed version goes straight to
    // mLocalVersion.
    ASSERT_TRUE(factory.Create("abc", "1.0", properties, description));
    EXPECT_EQ(description.mSku, "abc");
    EXPECT_EQ(description.mLocalVersion, "1.0");
    EXPECT_EQ(description.mName, "My Product");
    EXPECT_EQ(description.mPermalink, "http://h/p/My.dmg");
    EXPECT_EQ(description.mVersion, "2.0");
    // The product page is taken from links.product_page.href when that is present and not empty.
    EXPECT_EQ(description.mProductPage, "http://h/page");
    EXPECT_EQ(description.mPlatformMinVersion, "10.9");
    EXPECT_EQ(description.mPlatformMaxVersion, "10.13");
    EXPECT_EQ(description.mPlatformDisplayVersion, "10.9+");
    EXPECT_EQ(description.mSize, 123u);
    EXPECT_EQ(description.mChecksum, "0123abcd");
}

// An empty or missing href falls back to resources_site_link, and creation fails when that is also
// missing. A size may be a number or numeric text, and "12x" counts as missing (0). The SKU must
// match exactly, case included, and name and product_sku are required.
TEST(ProductDescriptionFactory, OptionalKeysAndFallbacks)
{
    struct Case
    {
        char const* json;
        bool created;
        char const* productPage;
        std::uint64_t size;
        char const* rule;
    } const cases[] = {
        {R"({"product_sku":"abc","name":"n","permalink":"p","version":"1.0","resources_site_link":"site"})", true,
         "site", 0, "no links: the site link; no size, no checksum"},
        {R"({"product_sku":"abc","name":"n","permalink":"p","version":"1.0","links":{"product_page":{"href":""}},
             "resources_site_link":"site","size":"123"})",
         true, "site", 123, "empty href falls back; size as a string"},
        {R"({"product_sku":"abc","name":"n","permalink":"p","version":"1.0","resources_site_link":"s","size":"12x"})",
         true, "s", 0, "a size that does not convert counts as missing"},
        {R"({"product_sku":"abc","name":"n","permalink":"p","version":"1.0","links":{"product_page":{"href":""}}})",
         false, "", 0, "empty href and no site link"},
        {R"({"product_sku":"ABC","name":"n","permalink":"p","version":"1.0","resources_site_link":"s"})", false, "", 0,
         "the SKU differs in letter case"},
        {R"({"product_sku":"abc","permalink":"p","version":"1.0","resources_site_link":"s"})", false, "", 0, "no name"},
        {R"({"name":"n","permalink":"p","version":"1.0","resources_site_link":"s"})", false, "", 0, "no product_sku"},
    };
    for (auto const& c : cases) {
        ProductDescription description;
        ProductDescriptionFactory factory;
        EXPECT_EQ(factory.Create("abc", "not_installed", Json(c.json), description), c.created) << c.rule;
        if (c.created) {
            EXPECT_EQ(description.mProductPage, c.productPage) << c.rule;
            EXPECT_EQ(description.mSize, c.size) << c.rule;
            // No row supplies a checksum, so every created description must have an empty one.
            EXPECT_EQ(description.mChecksum, "") << c.rule;
        }
    }
}

TEST(ProductDescriptionFactory, MissingKeyIsReportedOnStandardOutputAndLeavesAForeignSkuUntouched)
{
    ProductDescription description;
    description.mName = "before";
    ProductDescriptionFactory factory;
    // The factory reports a missing key on standard output, so it is captured here instead of in
    // the log.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(factory.Create("abc", "1.0", Json(R"({"product_sku":"abc","permalink":"p"})"), description));
    std::string const output = testing::internal::GetCapturedStdout();
    // The message for the missing "name" key appears in the output, which must end with a newline.
    EXPECT_NE(output.find("No such node (name)"), std::string::npos) << output;
    EXPECT_EQ(output.back(), '\n');

    ProductDescription untouched;
    // A different SKU makes Create fail before any field is written, so the description stays
    // default-constructed.
    EXPECT_FALSE(factory.Create("abc", "1.0", Json(R"({"product_sku":"xyz","name":"n"})"), untouched));
    EXPECT_EQ(untouched.mSku, "");
    EXPECT_EQ(untouched.mName, "");
}
