/*
 * Tests Scanner, which loads product definitions from a JSON file and looks for installed
 * products. Each definition gives a name, a SKU and rules, and each usable rule becomes a finder
 * in a per-SKU set. Scan(sku) returns the SKU with the version its set reports, while Scan()
 * gathers every found product into a map. The tests cover files that cannot be loaded, bad entries
 * and rules skipped with warnings, lookups over bundles written by WriteBundle, the timing record
 * of a full scan, and filesystem errors that reach the caller.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include "BundleFixture.h"
#include "CLog.h"
#include "LogCapture.h"
#include "Scanner.h"
#include "UpdateManagerLog.h"
#include "TempDir.h"

using namespace Corvane::UpdateManager;
using namespace Corvane::Testing;
using boost::log::trivial::severity_level;
namespace Log = Corvane::UpdateManager::Log;

namespace {

// Only records on the local channel count, and only with this severity and a message that begins
// with text. find(text) == 0 searches the whole message, but only a match at position 0 passes.
bool HasRecord(LogCapture const& capture, severity_level severity, std::string const& text)
{
    for (auto const& record : capture.Records()) {
        if (record.channel == Log::kLocalChannelPrefix && record.severity == severity
            && record.message.find(text) == 0) {
            return true;
        }
    }
    return false;
}

// Counts records whose whole message equals text, on any channel and severity, so a test can
// require a message to appear exactly once or twice.
int CountRecords(LogCapture const& capture, std::string const& text)
{
    int count = 0;
    for (auto const& record : capture.Records()) {
        count += record.message == text ? 1 : 0;
    }
    return count;
}

} // namespace

// Each load failure writes its own error record. Only a file without a 'scanner' member still
// counts as initialized, and in every case no SKU gets defined.
TEST(Scanner, UnloadableDefinitionFileLeavesNoProducts)
{
    TempDir dir;
    auto const notJson = dir.Write("not-json.json", "{\"scanner\": [");
    auto const noScanner = dir.Write("no-scanner.json", "{\"other\": {\"sku\": \"A\"}}");
    auto const missing = dir.Path() / "missing.json";

    struct Case
    {
        boost::filesystem::path file;
        bool initialized;
        severity_level severity;
        std::string record;
        char const* rule;
    } const cases[] = {
        {missing, false, severity_level::error, "Could not find scanner definition file: \"" + missing.string() + "\"",
         "missing file"},
        {"", false, severity_level::error, " Caught exception while parsing json file \"\" for the following reason:\n",
         "empty path cannot be opened"},
        {notJson, false, severity_level::error,
         " Caught exception while parsing json file \"" + notJson.string() + "\" for the following reason:\n",
         "not JSON"},
        {dir.Path(), false, severity_level::error,
         " Caught exception while parsing json file \"" + dir.Path().string() + "\" for the following reason:\n",
         "a folder is not a definition file"},
        {noScanner, true, severity_level::error,
         "'scanner' node not found in scanner definition file: ", "no 'scanner' member is loaded, with no product"},
    };
    for (auto const& c : cases) {
        LogCapture capture;
        Scanner const scanner(c.file);
        EXPECT_EQ(scanner.IsInitialized(), c.initialized) << c.rule;
        EXPECT_TRUE(HasRecord(capture, c.severity, c.record)) << c.rule << "\n" << capture.Dump();
        EXPECT_FALSE(scanner.HasDefinition("A")) << c.rule;
        EXPECT_TRUE(scanner.Scan().empty()) << c.rule;

        // A separate capture keeps the records of Scan("A") apart from those written while
        // loading.
        LogCapture scanCapture;
        EXPECT_EQ(scanner.Scan("A"), (std::pair<std::string, std::string>())) << c.rule;
        EXPECT_TRUE(scanCapture.Contains("Searching for A")) << c.rule;
        // Even with no definitions, scanning one SKU writes a search record and exactly one "Found
        // /" message, since both the SKU and the version of the empty pair are blank.
        EXPECT_EQ(CountRecords(scanCapture, "Found /"), 1) << c.rule << "\n" << scanCapture.Dump();
    }
}

TEST(Scanner, FindsInstalledProductsFromTheirRules)
{
    TempDir dir;
    WriteBundle(dir, "Apps/Found.app", std::string("2.5.0.17"), PlistForm::Binary);
    WriteBundle(dir, "Apps/NoVersion.app", std::nullopt, PlistForm::Xml);
    WriteBundle(dir, "User/Later.app", std::string("3.0.1"), PlistForm::Xml);
    // HOME points at the temporary folder, so the <user> tag in the fifth rule resolves to a
    // bundle inside it.
    ScopedEnv home("HOME", dir.Path().string().c_str());
    std::string const apps = (dir.Path() / "Apps").string();

    // "scanner" as an object (member keys unused); rules as an array and as an object.
    auto const definition = dir.Write("scanner.json", R"({"scanner": {
        "first":  {"name": "Found", "sku": "SKU-FOUND", "rules": [{"file": ")"
                                                          + apps + R"(/Found.app"}]},
        "second": {"name": "NoVersion", "sku": "SKU-UNKNOWN", "rules": {"r": {"file": ")"
                                                          + apps + R"(/NoVersion.app"}}},
        "third":  {"name": "Missing", "sku": "SKU-MISSING", "rules": [{"file": ")"
                                                          + apps + R"(/Missing.app"}]},
        "fourth": {"name": "Twice", "sku": "SKU-TWICE", "rules": [{"regkey": ["HKLM\\Software\\Twice", "Version"]}]},
        "fifth":  {"name": "Twice again", "sku": "SKU-TWICE", "rules": [{"file": "<user>/User/Later.app", "ignored": 1}]}
    }})");

    LogCapture capture;
    Scanner const scanner(definition);
    ASSERT_TRUE(scanner.IsInitialized()) << capture.Dump();
    // Two definitions share SKU-TWICE. Loading the first logs 1 rule, and the second adds its rule
    // to the same set, which then logs 2.
    EXPECT_TRUE(capture.Contains("Product SKU-TWICE has 1 rules to find the product")) << capture.Dump();
    EXPECT_TRUE(capture.Contains("Product SKU-TWICE has 2 rules to find the product"))
        << "a repeated SKU appends to the same set\n"
        << capture.Dump();

    using Result = std::pair<std::string, std::string>;
    EXPECT_EQ(scanner.Scan("SKU-FOUND"), Result("SKU-FOUND", "2.5.0.17"));
    EXPECT_EQ(scanner.Scan("SKU-UNKNOWN"), Result("SKU-UNKNOWN", "unknown")) << "item there, no version";
    // No bundle exists at Missing.app, so the result is an empty pair.
    EXPECT_EQ(scanner.Scan("SKU-MISSING"), Result());
    // The regkey finder does not find anything, so the version comes from the file rule under
    // HOME.
    EXPECT_EQ(scanner.Scan("SKU-TWICE"), Result("SKU-TWICE", "3.0.1")) << "registry key first, then the file rule";
    EXPECT_EQ(scanner.Scan("SKU-UNDEFINED"), Result());
    EXPECT_TRUE(capture.Contains("Found SKU-FOUND/2.5.0.17")) << capture.Dump();

    // The full scan is timed through the log engine, started afresh on a configuration
    // of this test.
    Corvane::CSingleton<Corvane::CLog>::destroyInstance();
    auto const timingLog = dir.Path() / "timing.log";
    ScopedEnv logConf("CORVANE_UPDATER_LOG_CONF",
                      dir.Write("log.conf", "OutputFile " + timingLog.string() + "\ntiming notice\n").c_str());
    // SKU-MISSING is absent because nothing was found. SKU-UNKNOWN is present with "unknown"
    // because its bundle exists without a version.
    std::map<std::string, std::string> const expected{
        {"SKU-FOUND", "2.5.0.17"}, {"SKU-TWICE", "3.0.1"}, {"SKU-UNKNOWN", "unknown"}};
    EXPECT_EQ(scanner.Scan(), expected);
    EXPECT_TRUE(capture.Contains("FULL SCAN"));
    Corvane::CSingleton<Corvane::CLog>::destroyInstance();
    EXPECT_NE(ReadFile(timingLog).find("| Complete Scan : "), std::string::npos) << ReadFile(timingLog);
}

// The first three entries each lack a name, a sku or rules, and each is dropped with a warning
// that names the product, or gives '' when the name itself is missing. Later entries still load.
TEST(Scanner, BadEntriesAndRulesAreSkippedWithWarnings)
{
    TempDir dir;
    auto const bundle = WriteBundle(dir, "Good.app", std::string("1.2.3"), PlistForm::Xml);
    auto const definition = dir.Write("scanner.json", R"({"scanner": [
        {"sku": "NO-NAME", "rules": []},
        {"name": "No sku", "rules": []},
        {"name": "No rules", "sku": "NO-RULES"},
        {"name": "Odd rules", "sku": "ODD", "rules": [
            "a plain text rule",
            {"regkey": ["only one"]},
            {"regkey": ["HKLM\\Software\\Odd", "Version", "third"]},
            {"regkey": ["a", "b", "c", "d"]},
            {"registry": "x"}
        ]},
        {"name": "Unknown only", "sku": "UNKNOWN-ONLY", "rules": [{"url": "http://x"}]},
        {"name": "Good", "sku": "GOOD", "rules": [{"file": ")"
                                                          + bundle.string() + R"("}]}
    ]})");

    LogCapture capture;
    Scanner const scanner(definition);
    EXPECT_TRUE(scanner.IsInitialized());

    EXPECT_TRUE(HasRecord(capture, severity_level::warning, "Bad scanner definition for product '': ")) << "no name";
    EXPECT_TRUE(HasRecord(capture, severity_level::warning, "Bad scanner definition for product 'No sku': "));
    EXPECT_TRUE(HasRecord(capture, severity_level::warning, "Bad scanner definition for product 'No rules': "));
    EXPECT_FALSE(scanner.HasDefinition("NO-NAME"));
    EXPECT_FALSE(scanner.HasDefinition("NO-RULES"));

    // In the ODD rules, the one-string and four-string regkeys fail the string count, and each
    // failure is then also logged as an unknown 'regkey' rule. The plain string rule is skipped
    // without any record, so only the three-string regkey becomes a finder.
    EXPECT_EQ(CountRecords(capture, "Missing a string in  RegkeyVersionFinder definition in json'regkey'"), 2)
        << "one string and four strings\n"
        << capture.Dump();
    EXPECT_EQ(CountRecords(capture, "Could not add Unknown Rule 'regkey'"), 2);
    EXPECT_EQ(CountRecords(capture, "Could not add Unknown Rule 'registry'"), 1);
    EXPECT_EQ(CountRecords(capture, "Could not add Unknown Rule 'url'"), 1);
    EXPECT_TRUE(capture.Contains("Product ODD has 1 rules to find the product"))
        << "the plain text is skipped silently, the three-string regkey kept\n"
        << capture.Dump();

    // An entry whose only rule is of an unknown kind still defines its SKU. With no finder in its
    // set, scanning it gives an empty pair.
    EXPECT_TRUE(scanner.HasDefinition("UNKNOWN-ONLY")) << "the entry exists even without a finder";
    EXPECT_EQ(scanner.Scan("UNKNOWN-ONLY"), (std::pair<std::string, std::string>()));
    EXPECT_EQ(scanner.Scan("GOOD"), (std::pair<std::string, std::string>("GOOD", "1.2.3")))
        << "later entries load after bad ones";
}

// The two symlinks point at each other and form a loop whose status cannot be read. The
// filesystem_error is not caught on the way out, so both the single-SKU scan and the full scan
// throw it.
TEST(Scanner, StatusErrorOfAnItemReachesTheCaller)
{
    TempDir dir;
    boost::filesystem::create_symlink(dir.Path() / "loop-b", dir.Path() / "loop-a");
    boost::filesystem::create_symlink(dir.Path() / "loop-a", dir.Path() / "loop-b");
    auto const definition = dir.Write("scanner.json", R"({"scanner": [{"name": "Loop", "sku": "LOOP", "rules": [
        {"file": ")" + (dir.Path() / "loop-a").string() + R"("}]}]})");

    Scanner const scanner(definition);
    EXPECT_THROW(scanner.Scan("LOOP"), boost::filesystem::filesystem_error);
    EXPECT_THROW(scanner.Scan(), boost::filesystem::filesystem_error);
}
