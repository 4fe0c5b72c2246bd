/*
 * Creates a uniquely named folder under the system temporary folder and removes it recursively on
 * destruction. Also reads whole files and swaps an environment variable in and out for a scope.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <boost/filesystem/operations.hpp>

namespace Corvane::Testing {

TempDir::TempDir()
{
    // Each % becomes a random hex digit, so concurrent tests get different folders.
    mPath = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("corvane-test-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(mPath);
}

TempDir::~TempDir()
{
    // Removal errors are dropped so the destructor never throws.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(mPath, ignored);
}

boost::filesystem::path TempDir::Write(std::string const& relative, std::string const& content) const
{
    boost::filesystem::path const file = mPath / relative;
    boost::filesystem::create_directories(file.parent_path());
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    out << content;
    return file;
}

std::string ReadFile(boost::filesystem::path const& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

ScopedEnv::ScopedEnv(std::string name, char const* value) : mName(std::move(name))
{
    // An existing but empty variable still counts as set and is restored as empty, not unset.
    if (char const* old = std::getenv(mName.c_str())) {
        mHadValue = true;
        mOldValue = old;
    }
    if (value != nullptr) {
        setenv(mName.c_str(), value, 1);
    } else {
        unsetenv(mName.c_str());
    }
}

ScopedEnv::~ScopedEnv()
{
    if (mHadValue) {
        setenv(mName.c_str(), mOldValue.c_str(), 1);
    } else {
        unsetenv(mName.c_str());
    }
}

} // namespace Corvane::Testing
