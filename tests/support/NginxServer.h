#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

#include "TempDir.h"

namespace Corvane::Testing {

// A real nginx on 127.0.0.1 and a free port, run in the foreground as a child of this
// process with a generated configuration in a temporary folder. It serves the files
// under Root() with its own Range, 206 and 416 answers, and keeps connections alive.
// The constructor returns once nginx accepts connections and throws std::runtime_error
// (with nginx's error output) when it cannot start; the destructor stops and reaps it and
// removes the folder; nginx also ends when the test process dies. The nginx program is
// /usr/sbin/nginx, or the one named by the environment variable NGINX.
class NginxServer
{
public:
    NginxServer();
    ~NginxServer();
    NginxServer(NginxServer const&) = delete;
    NginxServer& operator=(NginxServer const&) = delete;

    boost::filesystem::path Root() const; // the served folder, empty at start
    std::uint16_t Port() const { return mPort; }
    std::string Url(std::string const& path) const; // "http://127.0.0.1:<port>" + path

private:
    bool TryStart(std::string& failure);
    void Stop();

    TempDir mFolder;
    pid_t mPid = -1;
    std::uint16_t mPort = 0;
};

} // namespace Corvane::Testing
