/*
 * Runs a probe program as a child process to check how the updater reads its command line and how
 * it relaunches a program afterwards. Probe puts a mode word right after the probe's path, then
 * the test's parameters. On a good line the probe prints the SKU as "SKU=" and each relaunch word
 * as "WORD="; on a bad line it prints the usage text and exits with 1. In relaunch mode the first
 * relaunch word is executed with all the words, and the ARGV_DUMP_PATH program echoes what it
 * received as "ARG=" lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"

using Corvane::Testing::ProcessResult;
using Corvane::Testing::RunProcess;

namespace {

// Compared byte for byte with the whole output of every bad line, so it must match the probe's
// usage text exactly.
std::string const kUsage =
    "Usage: updater --product-sku SKU [-- RELAUNCH_ARG [RELAUNCH_ARG ...]]\n"
    "Example: updater --product-sku myproduct -- \"/Application/Corvane/My Product.app\" myarg1 myarg2\n";

// CLI_PROBE_PATH and the mode come first, so every test parameter follows them unchanged and in
// order.
ProcessResult Probe(std::string const& mode, std::vector<std::string> const& parameters)
{
    std::vector<std::string> arguments{CLI_PROBE_PATH, mode};
    arguments.insert(arguments.end(), parameters.begin(), parameters.end());
    return RunProcess(arguments);
}

} // namespace

TEST(CommandLine, GrammarCases)
{
    struct Case
    {
        std::vector<std::string> parameters;
        std::string expected;
        // Streamed with each failing expectation, so a failure names the grammar rule it broke.
        char const* rule;
    } const cases[] = {
        {{"--product-sku", "abc"}, "SKU=abc\n", "SKU and no relaunch words"},
        {{"--verbose", "--product-sku", "abc", "x"}, "SKU=abc\n", "unrecognised words before -- are ignored"},
        {{"--product-sku", "a", "--product-sku", "b"}, "SKU=b\n", "the second SKU wins"},
        {{"--product-sku", "--", "x", "--", "y"},
         "SKU=--\nWORD=\"y\"\n",
         "a -- right after the option is the SKU; only a later -- starts the relaunch words"},
        {{"--product-sku", "abc", "--", "/bin/prog", "my arg", "2"},
         "SKU=abc\nWORD=\"/bin/prog\"\nWORD=\"my arg\"\nWORD=\"2\"\n",
         "each relaunch word is quoted, blanks kept"},
        {{"--product-sku", "abc", "--", "\"quoted\"", "", "\"left", "right\""},
         "SKU=abc\nWORD=\"quoted\"\nWORD=\"\"\nWORD=\"left\"\nWORD=\"right\"\n",
         "existing quotes are kept, an empty word becomes two quotes"},
        {{"--product-sku", "abc", "--", "--product-sku", "--"},
         "SKU=abc\nWORD=\"--product-sku\"\nWORD=\"--\"\n",
         "after -- everything is a relaunch word"},
    };
    // Each case starts its own probe process, so no parse can leave state behind for the next
    // case.
    for (auto const& c : cases) {
        ProcessResult const result = Probe("parse", c.parameters);
        EXPECT_EQ(result.exitCode, 0) << c.rule;
        EXPECT_EQ(result.output, c.expected) << c.rule;
    }
}

TEST(CommandLine, BadLinesPrintUsageAndExitWithOne)
{
    struct Case
    {
        std::vector<std::string> parameters;
        char const* rule;
    } const cases[] = {
        {{}, "no parameters"},
        {{"--product-sku"}, "the option as the last word"},
        {{"--product-sku", ""}, "an empty SKU"},
        {{"abc"}, "no option"},
        {{"--", "--product-sku", "abc"}, "the option after -- is a relaunch word"},
        {{"--PRODUCT-SKU", "abc"}, "the option is case-sensitive"},
    };
    for (auto const& c : cases) {
        ProcessResult const result = Probe("parse", c.parameters);
        EXPECT_EQ(result.exitCode, 1) << c.rule;
        EXPECT_EQ(result.output, kUsage) << c.rule;
    }
}

TEST(Relaunch, ExecutesTheProgramWithTheQuotedWords)
{
    // The program to run is also the first relaunch word, so ARGV_DUMP_PATH appears both as a WORD
    // line and as the dump program's own first ARG line.
    ProcessResult const result =
        Probe("relaunch", {"--product-sku", "abc", "--", ARGV_DUMP_PATH, "first arg", "\"second\""});
    EXPECT_EQ(result.exitCode, 0);
    // The probe's own lines come first, then the dump program's ARG lines, which match the WORD
    // lines one for one; no "returned" line appears because control does not come back to the
    // probe after a successful relaunch.
    std::string const expected = std::string("SKU=abc\nWORD=\"") + ARGV_DUMP_PATH
                                 + "\"\nWORD=\"first arg\"\nWORD=\"second\"\n" + "ARG=\"" + ARGV_DUMP_PATH
                                 + "\"\nARG=\"first arg\"\nARG=\"second\"\n";
    EXPECT_EQ(result.output, expected) << "the program receives every word as stored, its own name included";
}

TEST(Relaunch, FailedExecExitsWithOneAndNoWordsMeansNoRelaunch)
{
    // A missing program makes the relaunch fail with exit code 1, and "returned" is absent, so the
    // failure ends the probe instead of returning to it.
    ProcessResult const missing = Probe("relaunch", {"--product-sku", "abc", "--", "/nonexistent/program", "x"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output.find("returned"), std::string::npos);

    // A directory in place of the program fails the same way, with exit code 1.
    ProcessResult const directory = Probe("relaunch", {"--product-sku", "abc", "--", "/tmp"});
    EXPECT_EQ(directory.exitCode, 1);

    // With no relaunch words nothing is executed and the call returns, so the probe goes on to
    // print "returned" and exits with 0.
    ProcessResult const noWords = Probe("relaunch", {"--product-sku", "abc"});
    EXPECT_EQ(noWords.exitCode, 0);
    EXPECT_EQ(noWords.output, "SKU=abc\nreturned\n");

    // The norelaunch mode parses the same line but never asks for the relaunch, so no ARG line
    // from the dump program may appear.
    ProcessResult const notRequested = Probe("norelaunch", {"--product-sku", "abc", "--", ARGV_DUMP_PATH});
    EXPECT_EQ(notRequested.exitCode, 0);
    EXPECT_EQ(notRequested.output.find("ARG="), std::string::npos) << "without the flag nothing is executed";
}
