#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "MessageDictionary.h"

namespace Corvane::Platform {

// The serving end of a MessageChannel: the helper's side of the socket of a service.
//
// Safety: whoever serves this socket acts on what it receives with its own rights (root
// for the privileged helper). The socket is therefore created owner-only (mode 0600) and
// owned by the one served user, and every connection's peer credentials are checked
// against that user before anything is read from it: any other peer is closed unread.
class MessageListener
{
public:
    // The reply to a request, or nothing to close the connection without one. Runs on
    // the connection's own thread; connections are served concurrently.
    using Handler = std::function<std::optional<MessageDictionary>(MessageDictionary const& request)>;

    // Binds the socket of `serviceName` in the helper socket folder for `servedUser`. A
    // stale socket nothing serves is replaced; anything else at that path (a live
    // service, a file that is not a socket) is left alone and makes this throw
    // std::system_error, as does any failure to bind.
    MessageListener(std::string const& serviceName, uid_t servedUser);
    // Stops serving and removes the socket.
    ~MessageListener();
    MessageListener(MessageListener const&) = delete;
    MessageListener& operator=(MessageListener const&) = delete;

    // Serves until Stop(); returns after every connection has ended.
    void Serve(Handler const& handler);
    // Any thread, and from a signal handler: Serve() returns soon after.
    void Stop();

    std::string const& Path() const { return mPath; }
    // How many connections were turned away because of their peer's user.
    unsigned RefusedPeers() const { return mRefusedPeers.load(); }

private:
    std::string mPath;
    uid_t mServedUser;
    int mListenFd = -1;
    int mWake[2] = {-1, -1};
    std::atomic<unsigned> mRefusedPeers{0};
};

} // namespace Corvane::Platform
