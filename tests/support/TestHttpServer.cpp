/*
 * Runs a Poco HTTPServer on a kernel-chosen loopback port with its own thread pool, routing every
 * request through a DispatchHandler that records it in the shared State and then calls the test's
 * handler. State is shared by the TestHttpServer, the factory and each handler; its running count
 * and idle condition let the destructor wait for handlers in flight. ServeContent and Answer build
 * ready handlers: the first serves a byte string with optional ranges, framing, throttling and a
 * cut connection, the second a fixed reply.
 */
#include "TestHttpServer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/String.h>
#include <Poco/ThreadPool.h>

// Stopping the server notifies every open connection while the connections may be closing:
// each side then drops a reference to the same event delegate. The counts are atomics in
// the library, which is not built for ThreadSanitizer, so it cannot see the ordering and
// reports the last release as a race.
extern "C" char const* __tsan_default_suppressions()
{
    // The pattern names only the delegate type of server connections, so other races in the
    // library are still reported.
    return "race:Poco::Delegate<Poco::Net::HTTPServerConnection\n";
}

namespace Corvane::Testing {

bool RecordedRequest::HasHeader(std::string const& name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](auto const& header) { return Poco::icompare(header.first, name) == 0; });
}

std::string RecordedRequest::Header(std::string const& name) const
{
    for (auto const& header : headers) {
        if (Poco::icompare(header.first, name) == 0) {
            return header.second;
        }
    }
    return std::string();
}

struct TestHttpServer::State
{
    Handler handler;
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::vector<RecordedRequest> requests;
    // running counts handlers currently inside the test's handler; stopping, set by the
    // destructor, turns new requests away.
    int running = 0;
    bool stopping = false;
    // The server's own threads: joined before the server goes, so that nothing of the
    // library runs on after it (the library's default pool would live to process exit).
    std::unique_ptr<Poco::ThreadPool> threads;
    std::unique_ptr<Poco::Net::HTTPServer> server;
    std::uint16_t port = 0;
};

namespace {

class DispatchHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit DispatchHandler(std::shared_ptr<TestHttpServer::State> state) : mState(std::move(state)) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        RecordedRequest record;
        record.method = request.getMethod();
        record.uri = request.getURI();
        for (auto const& header : request) {
            record.headers.emplace_back(header.first, header.second);
        }
        record.clientAddress = request.clientAddress().toString();
        // The request is recorded and counted in the same locked step that checks stopping, so the
        // destructor's wait sees every handler that will call the test's code.
        bool stopping = false;
        {
            std::lock_guard<std::mutex> lock(mState->mutex);
            stopping = mState->stopping;
            if (!stopping) {
                mState->requests.push_back(std::move(record));
                ++mState->running;
            }
        }
        if (stopping) {
            // Requests arriving during shutdown get an empty 503 and are neither recorded nor
            // counted.
            response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
            response.setContentLength(0);
            response.send();
            return;
        }
        try {
            mState->handler(request, response);
        } catch (std::exception const&) {
            // A client that went away, or the server being stopped: nothing to answer.
        }
        // Reached after the handler returns or throws a std::exception, so running drops back and
        // the destructor's wait can finish.
        std::lock_guard<std::mutex> lock(mState->mutex);
        --mState->running;
        mState->idle.notify_all();
    }

private:
    std::shared_ptr<TestHttpServer::State> mState;
};

class DispatchFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit DispatchFactory(std::shared_ptr<TestHttpServer::State> state) : mState(std::move(state)) {}

    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const&) override
    {
        // Poco takes ownership of each handler; every handler holds its own reference to State.
        return new DispatchHandler(mState);
    }

private:
    std::shared_ptr<TestHttpServer::State> mState;
};

void CutConnection(Poco::Net::HTTPServerRequest& request, bool reset)
{
    // The socket is reachable only on the concrete request type; any other type makes dynamic_cast
    // throw std::bad_cast.
    auto& impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl&>(request);
    if (reset) {
        // A linger time of zero makes close send a reset instead of the normal connection end;
        // shutdown ends the connection in order.
        impl.socket().setLinger(true, 0);
        impl.socket().close();
    } else {
        impl.socket().shutdown();
    }
}

} // namespace

TestHttpServer::TestHttpServer(Handler handler) : mState(std::make_shared<State>())
{
    mState->handler = std::move(handler);
    // Port 0 lets the kernel choose; the port is read here, before the server owns the socket.
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    mState->port = socket.address().port();
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    params->setMaxThreads(8);
    // Between 2 and 8 threads, matching the server's thread limit of 8.
    mState->threads = std::make_unique<Poco::ThreadPool>(2, 8);
    mState->server =
        std::make_unique<Poco::Net::HTTPServer>(new DispatchFactory(mState), *mState->threads, socket, params);
    mState->server->start();
}

TestHttpServer::~TestHttpServer()
{
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        // Set before stopAll so requests racing with shutdown get 503 instead of reaching the
        // handler.
        mState->stopping = true;
    }
    mState->server->stopAll(true);
    {
        std::unique_lock<std::mutex> lock(mState->mutex);
        // Waits for every counted handler to return, so none touches the test's objects after the
        // destructor.
        mState->idle.wait(lock, [this] { return mState->running == 0; });
    }
    mState->threads->stopAll();
    // The server holds the factory, which holds the state: break the cycle, close the socket.
    mState->server.reset();
    mState->threads.reset();
}

std::uint16_t TestHttpServer::Port() const
{
    return mState->port;
}

std::string TestHttpServer::Authority() const
{
    return "127.0.0.1:" + std::to_string(mState->port);
}

std::string TestHttpServer::Url(std::string const& path) const
{
    return "http://" + Authority() + path;
}

std::vector<RecordedRequest> TestHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mState->mutex);
    return mState->requests;
}

RecordedRequest TestHttpServer::LastRequest() const
{
    std::lock_guard<std::mutex> lock(mState->mutex);
    return mState->requests.empty() ? RecordedRequest() : mState->requests.back();
}

std::size_t TestHttpServer::RequestCount() const
{
    std::lock_guard<std::mutex> lock(mState->mutex);
    return mState->requests.size();
}

std::string TestContent(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string content(size, '\0');
    for (char& byte : content) {
        // Only the low 8 bits of each generated number are kept; a fixed seed gives the same bytes
        // on every run.
        byte = static_cast<char>(generator() & 0xff);
    }
    return content;
}

TestHttpServer::Handler ServeContent(std::string content, ContentOptions options)
{
    // The content is shared, not copied, by every call of the returned handler.
    auto shared = std::make_shared<std::string const>(std::move(content));
    return [shared, options](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
        std::string const& whole = *shared;
        std::size_t start = 0;
        std::string const range = request.get("Range", "");
        std::string const prefix = "bytes=";
        // Only the prefix is checked, and stoull reads N and stops at '-'. Example: 1000 bytes and
        // bytes=400- give start 400, a 206 with Content-Range bytes 400-999/1000, and 600 body
        // bytes.
        if (options.honourRange && range.compare(0, prefix.size(), prefix) == 0) {
            start = std::stoull(range.substr(prefix.size()));
            // A start at or past the end, such as bytes=1000- on 1000 bytes, gets an empty 416.
            if (start >= whole.size()) {
                response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
                response.set("Content-Range", "bytes */" + std::to_string(whole.size()));
                response.setContentLength(0);
                response.send();
                return;
            }
            response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT);
            response.set("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(whole.size() - 1)
                                              + "/" + std::to_string(whole.size()));
        }
        std::size_t const length = whole.size() - start;
        switch (options.framing) {
        case ContentOptions::Framing::ContentLength:
            response.setContentLength64(static_cast<Poco::Int64>(length));
            break;
        case ContentOptions::Framing::Chunked:
            response.setChunkedTransferEncoding(true);
            break;
        case ContentOptions::Framing::CloseDelimited:
            // With neither a length nor chunking, closing the connection is the only end of the
            // body.
            response.setKeepAlive(false);
            break;
        }
        // The headers still announce all length bytes; a cut connection cannot be reused, so
        // keep-alive is turned off.
        bool const cut = options.sendLimit < length;
        if (cut) {
            response.setKeepAlive(false);
        }
        std::size_t const toSend = std::min(length, options.sendLimit);
        std::ostream& out = response.send();
        // Writes writeSize bytes at a time and stops early once the stream fails, as when the
        // client has left. Example: toSend 100 and writeSize 64 give writes of 64 and 36.
        for (std::size_t sent = 0; sent < toSend && out;) {
            std::size_t const n = std::min(options.writeSize, toSend - sent);
            out.write(whole.data() + start + sent, static_cast<std::streamsize>(n));
            out.flush();
            sent += n;
            if (options.pause.count() > 0) {
                std::this_thread::sleep_for(options.pause);
            }
        }
        if (cut) {
            out.flush();
            CutConnection(request, options.resetAtLimit);
        }
    };
}

TestHttpServer::Handler Answer(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers)
{
    return [=](Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) {
        // Content-Length is set after the custom headers, so it replaces any Content-Length among
        // them.
        response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
        for (auto const& header : headers) {
            response.set(header.first, header.second);
        }
        response.setContentLength64(static_cast<Poco::Int64>(body.size()));
        response.send() << body;
    };
}

} // namespace Corvane::Testing
