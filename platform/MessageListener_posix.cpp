/*
 * Implements the listener on a Unix-domain stream socket. The constructor clears a stale socket,
 * binds a new one owner-only, gives it to the served user and creates a wake pipe. Serve polls the
 * listening socket together with the pipe's read end, checks the uid of each accepted peer, and
 * serves each accepted connection on its own thread. Every MessageSocket call made there receives
 * the pipe's read end. Stop writes one byte into the pipe, which ends the accept loop and cancels
 * every pending wait of every connection.
 */
#include "MessageListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <system_error>
#include <thread>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "MessageSocket.h"

namespace Corvane::Platform {

namespace {

[[noreturn]] void Throw(std::string const& what)
{
    // Reads errno at the moment of the throw, so every caller sets errno to the cause just before
    // it calls this.
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_un AddressOf(std::string const& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path plus the terminating zero that the memcpy below copies, hence
    // the >=.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        Throw("socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

} // namespace

MessageListener::MessageListener(std::string const& serviceName, uid_t servedUser)
    : mPath(MessageSocket::PathOf(serviceName)), mServedUser(servedUser)
{
    sockaddr_un const address = AddressOf(mPath);
    boost::system::error_code ignored;
    // Errors here are ignored; a missing folder still shows up as a bind failure below.
    boost::filesystem::create_directories(boost::filesystem::path(mPath).parent_path(), ignored);

    struct stat existing;
    // Uses lstat rather than stat, so a symbolic link at the path counts as something that is not
    // a socket and is left in place.
    if (lstat(mPath.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            errno = EEXIST;
            Throw("not a socket, left alone: " + mPath);
        }
        // A socket that accepts a connection belongs to a live listener. Only a socket that
        // refuses connections is unlinked as stale.
        if (MessageSocket::IsServed(mPath)) {
            errno = EADDRINUSE;
            Throw("already served: " + mPath);
        }
        unlink(mPath.c_str());
    }

    mListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListenFd < 0) {
        Throw("socket");
    }
    // Owner-only from the moment it exists: the umask covers the window before chown.
    mode_t const oldMask = umask(0177);
    int const bound = bind(mListenFd, reinterpret_cast<sockaddr const*>(&address), sizeof address);
    // The umask applies to the whole process, so it is restored right after bind.
    umask(oldMask);
    // Saved before close, which may change errno, so the thrown error reports the cause of the
    // bind failure.
    int const bindError = errno;
    if (bound != 0) {
        close(mListenFd);
        errno = bindError;
        Throw("cannot bind " + mPath);
    }
    // The served user must be able to connect; nobody else but root can.
    if ((geteuid() != servedUser && chown(mPath.c_str(), servedUser, static_cast<gid_t>(-1)) != 0)
        || chmod(mPath.c_str(), 0600) != 0 || listen(mListenFd, 16) != 0 || !MessageSocket::SetNonBlocking(mListenFd)
        || pipe2(mWake, O_CLOEXEC) != 0) {
        // Keeps the errno of the failing call across unlink and close, and removes the socket file
        // so a later start does not meet it. The chown is skipped when this process already runs
        // as the served user.
        int const error = errno;
        unlink(mPath.c_str());
        close(mListenFd);
        errno = error;
        Throw("cannot serve " + mPath);
    }
}

MessageListener::~MessageListener()
{
    Stop();
    unlink(mPath.c_str());
    close(mListenFd);
    close(mWake[0]);
    close(mWake[1]);
}

void MessageListener::Stop()
{
    // Only write(2): this may run in a signal handler. The byte is never drained, so every
    // wait of every connection sees it.
    char const byte = 1;
    (void)!write(mWake[1], &byte, 1);
}

void MessageListener::Serve(Handler const& handler)
{
    // The done flag is shared between the connection's thread and this list, so Serve can tell
    // which threads have finished without blocking.
    struct Connection
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Connection> connections;
    // reap(false) joins only threads that have set done, so those joins return almost at once.
    // reap(true) joins every thread and waits for the ones still serving.
    auto reap = [&connections](bool all) {
        for (auto it = connections.begin(); it != connections.end();) {
            if (all || it->done->load()) {
                it->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    };

    for (;;) {
        pollfd fds[2] = {{mListenFd, POLLIN, 0}, {mWake[0], POLLIN, 0}};
        // There is no timeout: only a pending connection, the wake byte or a signal wakes the
        // loop. EINTR retries, and any other poll error ends serving.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // The wake byte takes precedence over a pending connection. Because the byte is never
        // drained, every later poll would report it too.
        if (fds[1].revents != 0) {
            break;
        }
        // Finished connections are joined on each pass before the next accept, so the list keeps
        // only live threads and those that ended since the previous pass.
        reap(false);
        // The listening socket is non-blocking. If the connection disappeared between poll and
        // accept, this fails instead of blocking, and the loop polls again.
        int const fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        // SO_PEERCRED gives the peer's credentials from the time it connected. If the query fails,
        // it counts as a refusal and the zero-initialised peer values are printed.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != mServedUser) {
            // Closed before a byte is read or written: the client hears the refusal as an
            // invalid connection.
            ++mRefusedPeers;
            std::fprintf(stderr, "refused a connection from uid %ld (pid %ld)\n", static_cast<long>(peer.uid),
                         static_cast<long>(peer.pid));
            close(fd);
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Each thread captures the read end by value. All threads wait on the same pipe, so one
        // Stop byte cancels all of them.
        int const wake = mWake[0];
        // handler is captured by reference. It stays valid because Serve joins every thread before
        // returning.
        std::thread thread([fd, wake, done, &handler] {
            // An empty dictionary is written first, so an accepted client receives a frame before
            // it sends anything; a refused client only sees the connection close.
            if (MessageSocket::SetNonBlocking(fd)
                && MessageSocket::WriteFrame(fd, MessageDictionary{}, wake) == MessageSocket::Result::Ok) {
                MessageDictionary request;
                // A malformed frame ends the connection: nothing after it can be trusted.
                while (MessageSocket::ReadFrame(fd, request, wake) == MessageSocket::Result::Ok) {
                    // Each request gets at most one reply, in order. An empty optional from the
                    // handler closes the connection.
                    std::optional<MessageDictionary> const reply = handler(request);
                    if (!reply || MessageSocket::WriteFrame(fd, *reply, wake) != MessageSocket::Result::Ok) {
                        break;
                    }
                }
            }
            close(fd);
            // Set only after close, so a thread that has been reaped never still holds the
            // descriptor.
            done->store(true);
        });
        connections.push_back({std::move(thread), std::move(done)});
    }
    // After Stop, threads blocked in a wait return Cancelled because the byte stays in the pipe,
    // so this join does not hang on silent peers.
    reap(true);
}

} // namespace Corvane::Platform
