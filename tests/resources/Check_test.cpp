/*
 * Checks Check::ComputeSize and the MD5 hex string from Check::ComputeChecksum against known
 * digests, and against Poco's digest of the whole content at once for sizes around 8192 and 131072
 * bytes. It also covers a missing file and a folder.
 */
#include <gtest/gtest.h>

#include <Poco/MD5Engine.h>
#include <boost/filesystem/operations.hpp>

#include "Check.h"
#include "TempDir.h"
#include "TestHttpServer.h"

using namespace Corvane::UpdateManager;
using Corvane::Testing::TempDir;
using Corvane::Testing::TestContent;

TEST(Check, MeasuresSizeAndChecksumOfFiles)
{
    TempDir dir;
    struct Case
    {
        std::string content;
        std::string md5;
        char const* rule;
    } const cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "empty file"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "known digest"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6", "known digest"},
    };
    for (Case const& c : cases) {
        auto const file = dir.Write("known", c.content);
        // The digest is compared as a lowercase hex string.
        EXPECT_EQ(Check::ComputeChecksum(file), c.md5) << c.rule;
        EXPECT_EQ(Check::ComputeSize(file), static_cast<std::int64_t>(c.content.size())) << c.rule;
    }
    // Sizes around the read block boundaries, against a digest of the whole content at once.
    for (std::size_t size : {8191u, 8192u, 8193u, 131071u, 131072u, 131073u, 300000u}) {
        // The size also serves as the content seed, so each file has different bytes.
        std::string const content = TestContent(size, static_cast<unsigned>(size));
        Poco::MD5Engine engine;
        engine.update(content.data(), content.size());
        auto const file = dir.Write("block", content);
        EXPECT_EQ(Check::ComputeChecksum(file), Poco::DigestEngine::digestToHex(engine.digest())) << size;
    }
}

TEST(Check, MissingFileIsEmptyAndDirectorySizeThrows)
{
    TempDir dir;
    // A missing file gives 0 and an empty checksum rather than an exception, while a folder's size
    // throws.
    EXPECT_EQ(Check::ComputeSize(dir.Path() / "missing"), 0);
    EXPECT_EQ(Check::ComputeChecksum(dir.Path() / "missing"), "");
    EXPECT_THROW(Check::ComputeSize(dir.Path()), boost::filesystem::filesystem_error);
}
