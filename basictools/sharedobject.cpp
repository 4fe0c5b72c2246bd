/*
 * Asks the dynamic loader, through dladdr on this function's own address, which loaded image
 * contains it, then normalizes the reported path.
 */
#include "sharedobject.h"

#include <dlfcn.h>

#include <cstdio>

#include "stlutils.h"

namespace Corvane {

std::string GetDyLibFullPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetDyLibFullPath), &info) == 0) {
        std::fputs("dladdr failed\n", stderr);
        return std::string();
    }
    if (info.dli_fname == nullptr) {
        return std::string();
    }
    return stlutils::replace_all(info.dli_fname, "/./", "/");
}

} // namespace Corvane
