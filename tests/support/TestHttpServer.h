#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

namespace Corvane::Testing {

// What the server received: request line, headers in arrival order, the client's end.
struct RecordedRequest
{
    std::string method;
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string clientAddress; // "127.0.0.1:<client port>": one value per connection

    bool HasHeader(std::string const& name) const;     // name compared without case
    std::string Header(std::string const& name) const; // empty when absent
};

// An HTTP/1.1 server in this process on 127.0.0.1 and a free port, answering every
// request with one handler (called on the server's threads) and recording each request
// before the handler runs. Connections are kept alive between requests.
// The destructor stops accepting, aborts open connections and waits for running
// handlers, so a handler may use what the test owns as long as the server lives.
class TestHttpServer
{
public:
    using Handler = std::function<void(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&)>;

    explicit TestHttpServer(Handler handler);
    ~TestHttpServer();
    TestHttpServer(TestHttpServer const&) = delete;
    TestHttpServer& operator=(TestHttpServer const&) = delete;

    std::uint16_t Port() const;
    std::string Url(std::string const& path) const; // "http://127.0.0.1:<port>" + path
    std::string Authority() const;                  // "127.0.0.1:<port>"

    std::vector<RecordedRequest> Requests() const;
    RecordedRequest LastRequest() const; // a default record when nothing came yet
    std::size_t RequestCount() const;

    // Internal: shared with the connection threads, which may outlive the object a little.
    struct State;

private:
    std::shared_ptr<State> mState;
};

// How ServeContent answers.
struct ContentOptions
{
    enum class Framing
    {
        ContentLength, // Content-Length, keep-alive
        Chunked,       // chunked transfer encoding
        CloseDelimited // no length: the body ends when the server closes the connection
    };
    Framing framing = Framing::ContentLength;
    // "Range: bytes=N-": 206 with "Content-Range: bytes N-<last>/<size>", or 416 with
    // "Content-Range: bytes */<size>" when N is at or past the end. Off: always 200.
    bool honourRange = true;
    // Body bytes actually sent before the connection is cut (the headers still announce
    // the whole body). Default: all of them.
    std::size_t sendLimit = static_cast<std::size_t>(-1);
    bool resetAtLimit = false;          // cut with a reset (RST) instead of an orderly close
    std::size_t writeSize = 64 * 1024;  // bytes per write
    std::chrono::milliseconds pause{0}; // pause after each write: a slow server
};

// `size` pseudo-random bytes, the same for the same seed.
std::string TestContent(std::size_t size, unsigned seed = 1);

// A handler serving `content` at any path.
TestHttpServer::Handler ServeContent(std::string content, ContentOptions options = {});

// A handler giving every request the same answer: `status`, `headers`, then `body` with
// its Content-Length.
TestHttpServer::Handler Answer(int status, std::string body,
                               std::vector<std::pair<std::string, std::string>> headers = {});

} // namespace Corvane::Testing
