#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "sharedobject.h"

TEST(GetDyLibFullPath, NamesTheImageThatHoldsTheCode)
{
    // The code is linked statically into this test program, so the image is the program.
    std::string const path = Corvane::GetDyLibFullPath();
    boost::filesystem::path const program = boost::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(boost::filesystem::path(path).filename(), program.filename()) << path;
    EXPECT_EQ(path.find("/./"), std::string::npos) << path;
}
