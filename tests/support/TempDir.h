#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

namespace Corvane::Testing {

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes away.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    boost::filesystem::path const& Path() const { return mPath; }
    // Writes `content` into the file `relative` (parents created) and returns its path.
    boost::filesystem::path Write(std::string const& relative, std::string const& content) const;

private:
    boost::filesystem::path mPath;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(boost::filesystem::path const& file);

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv
{
public:
    // A null `value` unsets the variable.
    ScopedEnv(std::string name, char const* value);
    ~ScopedEnv();
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

private:
    std::string mName;
    bool mHadValue = false;
    std::string mOldValue;
};

} // namespace Corvane::Testing
