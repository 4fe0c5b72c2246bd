/*
 * Tests turning a bundle's CFBundleVersion text into a normalised dotted version.
 * NormaliseBundleVersion is checked on its own against a table of texts. ReadBundleVersionText
 * reads the raw value from Contents/Info.plist of bundles written by WriteBundle in XML and binary
 * form, and GetBundleVersion chains the read with the normalisation. Bundles without a usable
 * string value must fail without touching the output.
 */
#include <gtest/gtest.h>

#include "BundleFixture.h"
#include "BundleVersion.h"
#include "TempDir.h"

using Corvane::Platform::GetBundleVersion;
using Corvane::Platform::NormaliseBundleVersion;
using Corvane::Platform::ReadBundleVersionText;
using namespace Corvane::Testing;

TEST(NormaliseBundleVersion, KeepsThreeOrFourNumbersAndPartialResults)
{
    // Each row gives an input, the expected return value and the expected output. The output
    // starts as "before", so a row shows whether a failed call wrote anything.
    struct Case
    {
        std::string text;
        bool ok;
        std::string version; // after the call, starting from "before"
        char const* rule;
    } const cases[] = {
        {"1.4.2", true, "1.4.2", "three numbers"},
        {"01.04.002.0310", true, "1.4.2.310", "leading zeros dropped, fourth number kept"},
        {"1.2.3.4.5", true, "1.2.3.4", "parts after the fourth are ignored"},
        {"3.1.0b2", true, "3.1.0", "digits read up to the first non-digit"},
        {"1..5.2", true, "1.5.2", "empty parts are dropped"},
        {" 1. 2. 3", true, "1.2.3", "leading blanks skipped"},
        {"2.0", false, "before", "fewer than three parts"},
        {"", false, "before", "empty text"},
        {"a.1.2", false, "before", "a first three part without digits leaves the version alone"},
        {"1.2.x", false, "before", "the third part fails before anything is stored"},
        {"10.2.1.beta", false, "10.2.1", "only the fourth part failed: three-number form stays"},
        {"99999999999999999999.1.1", false, "before", "number too large"},
        {std::string(24, '0') + "1.2.3", true, "1.2.3", "29 bytes fit the 30-byte buffer"},
        {std::string(25, '0') + "1.2.3", false, "before", "30 bytes do not fit with the terminator"},
    };
    // A failed call can still write. For "10.2.1.beta" the first three parts are stored as
    // "10.2.1" before the fourth part fails, while a failure in the first three parts leaves
    // "before". The last two rows bound the length: 24 zeros plus "1.2.3" is 29 bytes and passes,
    // but 25 zeros make 30 bytes and fail.
    for (auto const& c : cases) {
        std::string version = "before";
        EXPECT_EQ(NormaliseBundleVersion(c.text, version), c.ok) << c.rule << ": '" << c.text << "'";
        EXPECT_EQ(version, c.version) << c.rule << ": '" << c.text << "'";
    }
}

// The same text goes into both plist forms. The fixture also writes CFBundleShortVersionString as
// 9.9.9, so reading "01.04.002.0310" shows the right key was used. Normalising it drops the
// leading zeros and gives 1.4.2.310.
TEST(BundleVersion, ReadsCFBundleVersionFromXmlAndBinaryInfoPlist)
{
    TempDir dir;
    for (PlistForm form : {PlistForm::Xml, PlistForm::Binary}) {
        char const* name = form == PlistForm::Xml ? "xml" : "binary";
        auto const bundle = WriteBundle(dir, std::string(name) + "/A.app", std::string("01.04.002.0310"), form);
        std::string text;
        EXPECT_TRUE(ReadBundleVersionText(bundle.string(), text)) << name;
        EXPECT_EQ(text, "01.04.002.0310") << name << ": the bundle version, not the short version string";
        std::string version;
        EXPECT_TRUE(GetBundleVersion(bundle.string(), version)) << name;
        EXPECT_EQ(version, "1.4.2.310") << name;
    }
}

// Each folder here lacks a readable string CFBundleVersion. The cases are: no key in either form,
// a file that is not a plist, an empty file, an array root, an integer value, a folder with no
// Contents, a plain file named like a bundle, and a path that does not exist.
TEST(BundleVersion, FolderWithoutReadableVersionHasNone)
{
    TempDir dir;
    WriteBundle(dir, "nokey-xml.app", std::nullopt, PlistForm::Xml);
    WriteBundle(dir, "nokey-bin.app", std::nullopt, PlistForm::Binary);
    dir.Write("garbage.app/Contents/Info.plist", "this is not a property list");
    dir.Write("empty.app/Contents/Info.plist", "");
    dir.Write("array.app/Contents/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
                                               "<string>CFBundleVersion</string></array></plist>");
    dir.Write("number.app/Contents/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                                "<key>CFBundleVersion</key><integer>123</integer></dict></plist>");
    dir.Write("plain-folder/readme.txt", "not a bundle");
    dir.Write("a-file.app", "a file, not a folder");

    for (char const* bundle : {"nokey-xml.app", "nokey-bin.app", "garbage.app", "empty.app", "array.app", "number.app",
                               "plain-folder", "a-file.app", "missing.app"}) {
        // The marker lets the test check that a failed read leaves the output string unchanged.
        std::string text = "untouched";
        EXPECT_FALSE(ReadBundleVersionText((dir.Path() / bundle).string(), text)) << bundle;
        EXPECT_EQ(text, "untouched") << bundle;
    }
}
