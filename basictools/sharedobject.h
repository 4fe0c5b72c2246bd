#pragma once

#include <string>

namespace Corvane {

// Full path of the executable image (program or shared library) that contains this
// code, with every "/./" reduced to "/". When the loader cannot tell, "dladdr failed"
// is written to standard error and the result is empty. Any thread.
std::string GetDyLibFullPath();

} // namespace Corvane
