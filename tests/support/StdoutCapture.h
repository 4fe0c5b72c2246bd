#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace Corvane::Testing {

// Points std::cout at a string while it lives. Read Text() only when no log engine runs:
// the engine's writer thread writes to std::cout.
class StdoutCapture
{
public:
    StdoutCapture() : mPrevious(std::cout.rdbuf(mText.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(mPrevious); }
    StdoutCapture(StdoutCapture const&) = delete;
    StdoutCapture& operator=(StdoutCapture const&) = delete;
    std::string Text() const { return mText.str(); }

private:
    std::ostringstream mText;
    std::streambuf* mPrevious;
};

} // namespace Corvane::Testing
