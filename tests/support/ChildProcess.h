#pragma once

#include <string>
#include <vector>

namespace Corvane::Testing {

struct ProcessResult
{
    int exitCode = -1;  // the exit status, or -1 when the child did not exit normally
    std::string output; // everything the child wrote to standard output
};

// Runs `arguments` (arguments[0] is the program path) as a child process with the
// current environment, waits for it, and returns its exit status and standard output.
ProcessResult RunProcess(std::vector<std::string> const& arguments);

} // namespace Corvane::Testing
