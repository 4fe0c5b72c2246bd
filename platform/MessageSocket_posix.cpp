/*
 * Transfers frames over non-blocking stream sockets, and locates, connects to and probes service
 * sockets. Reads and writes loop on the socket; whenever the socket would block they call Wait,
 * which polls it together with the optional wake descriptor. A readable wake descriptor ends the
 * transfer as Cancelled. ReadFrame reads the fixed header, lets BodyLength bound the body before
 * allocating it, then reads and decodes the body. WriteFrame sends the whole frame that Encode
 * builds, and does not catch Encode's exceptions.
 */
#include "MessageSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/un.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Settings.h"

namespace Corvane::Platform::MessageSocket {

namespace {

// Waits until `fd` is ready for `events` or `wakeFd` is readable.
Result Wait(int fd, short events, int wakeFd)
{
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        // A timeout of -1 waits indefinitely. Without a wake descriptor, only the socket's entry
        // is polled.
        int const n = poll(fds, wakeFd >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Result::Failed;
        }
        // The wake descriptor is checked before the socket's readiness, so a cancel wins even when
        // data is also ready.
        if (wakeFd >= 0 && fds[1].revents != 0) {
            return Result::Cancelled;
        }
        // Errors and hang-ups surface from the following read or write.
        return Result::Ok;
    }
}

Result ReadExactly(int fd, char* buffer, std::size_t size, int wakeFd)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t const n = recv(fd, buffer + done, size - done, 0);
        if (n > 0) {
            // recv may return fewer bytes than requested, so the loop runs until size bytes have
            // arrived. A zero return after a partial read is still reported as Closed.
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return Result::Closed;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            Result const waited = Wait(fd, POLLIN, wakeFd);
            if (waited != Result::Ok) {
                return waited;
            }
        } else if (errno == ECONNRESET) {
            return Result::Closed;
        } else if (errno != EINTR) {
            return Result::Failed;
        }
    }
    return Result::Ok;
}

} // namespace

std::string PathOf(std::string const& serviceName)
{
    std::string folder = Settings::HelperSocketFolder();
    // Adds a separator unless the folder already ends with one. For example, "/var/run" and "x"
    // give "/var/run/x", and an empty folder gives "/x".
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder + serviceName;
}

int Connect(std::string const& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Refused before copying, because sun_path needs room for the terminating zero.
    if (path.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int const fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int connected = 0;
    do {
        connected = connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool IsServed(std::string const& path)
{
    // The probe is a real connection: a serving listener accepts it, then sees it close.
    int const fd = Connect(path);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool SetNonBlocking(int fd)
{
    int const flags = fcntl(fd, F_GETFL);
    // Preserves the other status flags by adding O_NONBLOCK to the value F_GETFL returned.
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

Result WriteFrame(int fd, MessageDictionary const& dictionary, int wakeFd)
{
    std::string const frame = MessageFrame::Encode(dictionary);
    std::size_t done = 0;
    while (done < frame.size()) {
        // MSG_NOSIGNAL: a vanished peer is an error code here, not a SIGPIPE for the process.
        ssize_t const n = send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            Result const waited = Wait(fd, POLLOUT, wakeFd);
            if (waited != Result::Ok) {
                return waited;
            }
        } else if (errno == EPIPE || errno == ECONNRESET) {
            return Result::Closed;
        } else if (errno != EINTR) {
            return Result::Failed;
        }
    }
    return Result::Ok;
}

Result ReadFrame(int fd, MessageDictionary& dictionary, int wakeFd)
{
    char header[MessageFrame::kHeaderSize];
    Result result = ReadExactly(fd, header, sizeof header, wakeFd);
    if (result != Result::Ok) {
        return result;
    }
    // BodyLength rejects any announced length above kMaxBodySize, so the allocation below is
    // bounded.
    std::optional<std::size_t> const length = MessageFrame::BodyLength(std::string_view(header, sizeof header));
    if (!length) {
        return Result::Malformed;
    }
    std::string body(*length, '\0');
    result = ReadExactly(fd, body.data(), body.size(), wakeFd);
    if (result != Result::Ok) {
        return result;
    }
    std::optional<MessageDictionary> decoded = MessageFrame::Decode(body);
    if (!decoded) {
        return Result::Malformed;
    }
    // dictionary is assigned only on success, so a failed or malformed read leaves the caller's
    // previous contents untouched.
    dictionary = std::move(*decoded);
    return Result::Ok;
}

} // namespace Corvane::Platform::MessageSocket
