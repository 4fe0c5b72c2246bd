#pragma once

#include <string>

#include "MessageDictionary.h"

// Frame transfer over a connected stream socket, shared by the helper channel's two ends.
// Every wait also watches `wakeFd` (-1: none); once it is readable the transfer stops with
// Cancelled, so a closing side never stays blocked on a silent peer.
namespace Corvane::Platform::MessageSocket {

enum class Result
{
    Ok,
    Closed,    // the peer closed the connection (or reset it)
    Malformed, // the peer sent bytes that are not a frame; nothing of them was used
    Cancelled, // `wakeFd` became readable
    Failed,    // any other socket error
};

// The socket path of a service: the helper socket folder followed by the service name.
std::string PathOf(std::string const& serviceName);

// A blocking stream socket connected to `path` (close-on-exec), or -1 when nothing
// accepts there or the path is too long for a socket address.
int Connect(std::string const& path);
// Whether something accepts connections on the socket at `path`.
bool IsServed(std::string const& path);

// `fd` must be non-blocking. Partial writes and EINTR are handled here.
Result WriteFrame(int fd, MessageDictionary const& dictionary, int wakeFd);
Result ReadFrame(int fd, MessageDictionary& dictionary, int wakeFd);

// Sets O_NONBLOCK; false on failure.
bool SetNonBlocking(int fd);

} // namespace Corvane::Platform::MessageSocket
