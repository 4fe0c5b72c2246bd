/*
 * Tests the HTTP download client against an in-process test server and then a real nginx instance.
 * The areas covered are whole and resumed fetches, 416 answers, error outcomes, connection reuse
 * and keeping passwords out of the log. Most tests drive the client through Fetch, which calls
 * Setup, then Read until no bytes remain, then GetResult, and records the progress after each
 * chunk. The test server records every request, so tests check both what the client returned and
 * what it sent. LogCapture collects the log records written during a test, so messages and their
 * absence can be asserted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>

#include "HttpClient.h"
#include "LogCapture.h"
#include "NginxServer.h"
#include "TempDir.h"
#include "TestHttpServer.h"

using namespace Corvane::UpdateManager;
using namespace Corvane::Testing;

namespace {

// Everything one Fetch observed; progress stays empty and largestChunk stays 0 when setup fails,
// because the reads are skipped.
struct Fetched
{
    bool setup = false;
    int result = -1;
    std::string body;
    long totalLength = 0;
    std::vector<double> progress; // after each chunk
    // The biggest byte count a single Read returned, compared against the client's download buffer
    // size.
    long largestChunk = 0;
};

// Drives the client in the documented order; `out` may already hold the earlier part.
Fetched Fetch(HttpClient& client, std::string const& url, std::ostringstream out = std::ostringstream())
{
    // Setup must come first; the total length is taken right after it, before any read, so it
    // shows what the response headers announced rather than bytes read.
    Fetched fetched;
    client.Setup(url);
    fetched.setup = client.HasSetupSucceeded();
    fetched.totalLength = client.GetTotalLenght();
    // When setup fails no read is attempted, so the body is whatever `out` already held.
    if (fetched.setup) {
        while (client.HasBytesToRead()) {
            // Read returns the number of bytes it appended to `out` in this call; only the maximum
            // is kept.
            fetched.largestChunk = std::max(fetched.largestChunk, client.Read(out));
            fetched.progress.push_back(client.GetProgress());
        }
    }
    // The result is read even after a failed setup, which is how the connection and refusal
    // outcomes are observed.
    fetched.result = client.GetResult();
    fetched.body = out.str();
    return fetched;
}

// The stream starts with `earlier` and is opened with ate, so later writes append after it instead
// of overwriting from position 0; a resumed fetch can then be compared with the whole content.
std::ostringstream Holding(std::string const& earlier)
{
    return std::ostringstream(earlier, std::ios::out | std::ios::ate);
}

// Binds loopback port 0 so the system picks a free port, reads its number, and closes the socket
// on return, leaving a port that most likely has no listener.
std::uint16_t ClosedPort()
{
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    return socket.address().port();
}

} // namespace

TEST(HttpClient, FetchesTheWholeBodyInChunksWithPositionAndProgress)
{
    std::string const content = TestContent(20000);
    TestHttpServer server(ServeContent(content));
    HttpClient client;

    // The query string is part of the URL to check that it reaches the server unchanged in the
    // request URI.
    Fetched const fetched = Fetch(client, server.Url("/files/setup.dmg?x=1"));

    ASSERT_TRUE(fetched.setup);
    EXPECT_EQ(fetched.result, HttpClient::kComplete);
    EXPECT_EQ(fetched.body, content);
    EXPECT_EQ(fetched.totalLength, 20000);
    EXPECT_EQ(client.GetPosition(), 20000);
    EXPECT_LE(fetched.largestChunk, HttpClient::kDownloadBufferSize);
    EXPECT_GE(fetched.progress.size(), 3u) << "20000 bytes take at least three 8192-byte reads";
    // The final fraction is exactly 1.0 because the position reached the announced 20000.
    EXPECT_DOUBLE_EQ(fetched.progress.back(), 1.0);
    RecordedRequest const request = server.LastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.uri, "/files/setup.dmg?x=1");
    EXPECT_FALSE(request.HasHeader("Range")) << "offset 0 asks for the whole resource";
}

TEST(HttpClient, PutsHttpSchemeOnlyWhereItIsMissing)
{
    TestHttpServer server(ServeContent("ok"));
    struct Case
    {
        std::string url;
        char const* rule;
    } const cases[] = {
        {server.Authority() + "/plain", "host and path gain http://"},
        {"HTTP://" + server.Authority() + "/capitals", "HTTP:// in capitals is used unchanged"},
        {"hTtP://" + server.Authority(), "mixed case, and an empty path becomes /"},
    };
    // Each case uses a fresh client, so no session from the previous URL affects how the scheme is
    // handled.
    for (Case const& c : cases) {
        HttpClient client;
        Fetched const fetched = Fetch(client, c.url);
        EXPECT_TRUE(fetched.setup) << c.rule;
        EXPECT_EQ(fetched.body, "ok") << c.rule;
    }
    // The requests arrive in case order; the third shows that an authority with no path is
    // requested as /.
    std::vector<RecordedRequest> const requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].uri, "/plain");
    EXPECT_EQ(requests[1].uri, "/capitals");
    EXPECT_EQ(requests[2].uri, "/");
}

TEST(HttpClient, ResumesWithRangeAndCountsWhatTheDestinationHeld)
{
    std::string const content = TestContent(1500);
    TestHttpServer server(ServeContent(content));
    LogCapture log;
    HttpClient client;

    // The offset is set before Setup; with 1000, the client sends Range bytes=1000- and the server
    // answers with the remaining 500 bytes.
    client.StartingAt(1000);
    client.Setup(server.Url("/f"));
    ASSERT_TRUE(client.HasSetupSucceeded());
    EXPECT_EQ(client.GetTotalLenght(), 1500) << "offset plus the 500 bytes announced";
    std::ostringstream out = Holding(content.substr(0, 1000));
    long total = 0;
    while (client.HasBytesToRead()) {
        // Read counts only this response's bytes, so the sum is 500, while the stream ends up
        // holding all 1500.
        total += client.Read(out);
    }
    EXPECT_EQ(total, 500);
    EXPECT_EQ(client.GetResult(), HttpClient::kComplete);
    EXPECT_EQ(out.str(), content);
    EXPECT_DOUBLE_EQ(client.GetProgress(), 1.0) << "progress counts the bytes held before the request";
    EXPECT_EQ(server.LastRequest().Header("Range"), "bytes=1000-");

    // The request and response dumps and the URI description, at debug.
    EXPECT_TRUE(log.Contains("Range: bytes=1000-")) << log.Dump();
    EXPECT_TRUE(log.Contains("Response: Status:206")) << log.Dump();
    // The trailing newline shows that each URI part is logged on its own line.
    EXPECT_TRUE(log.Contains("URI Port:" + std::to_string(server.Port()) + "\n")) << log.Dump();
    EXPECT_TRUE(log.Contains("URI Path:/f\n")) << log.Dump();

    // The offset stays in force until changed.
    EXPECT_EQ(Fetch(client, server.Url("/f")).body, content.substr(1000));
    EXPECT_EQ(server.LastRequest().Header("Range"), "bytes=1000-");
    client.StartingAt(0);
    EXPECT_EQ(Fetch(client, server.Url("/f")).body, content);
    EXPECT_FALSE(server.LastRequest().HasHeader("Range"));
}

TEST(HttpClient, RangeNotSatisfiableIsCompleteOnlyWhenTheOffsetIsTheWholeSize)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> headers;
        bool setup;
        int result;
        long totalLength;
        char const* record;
        char const* rule;
    } const cases[] = {
        {{{"Content-Range", "bytes */1500"}}, true, HttpClient::kComplete, 1500, nullptr, "file already complete"},
        {{{"Content-Range", "bytes */2000"}}, false, HttpClient::kNoOutcome, 2000, nullptr, "500 bytes still missing"},
        {{{"Content-Range", "bytes */*"}},
         false,
         HttpClient::kNoOutcome,
         1500 /* length unchanged: the 0 of the answer */,
         "Bad response header: Content-Range: bytes */*",
         "total is not a number"},
        {{}, false, HttpClient::kConnectionError, -1, "Connection to server error:", "no Content-Range at all"},
    };
    for (Case const& c : cases) {
        // A fresh server per case answers every request with status 416, an empty body and the
        // case's headers.
        TestHttpServer server(Answer(416, "", c.headers));
        LogCapture log;
        HttpClient client;
        client.StartingAt(1500);
        Fetched const fetched = Fetch(client, server.Url("/f"));
        EXPECT_EQ(fetched.setup, c.setup) << c.rule;
        EXPECT_EQ(fetched.result, c.result) << c.rule;
        // With a connection error the total length is not compared.
        if (c.result != HttpClient::kConnectionError) {
            EXPECT_EQ(fetched.totalLength, c.totalLength) << c.rule;
        }
        EXPECT_TRUE(fetched.body.empty()) << c.rule;
        if (c.record != nullptr) {
            EXPECT_TRUE(log.Contains(c.record)) << c.rule << "\n" << log.Dump();
        }
        // Whatever total length the case leaves behind, zero or unknown, the progress must still
        // be a number.
        EXPECT_FALSE(std::isnan(client.GetProgress())) << c.rule;
    }
}

TEST(HttpClient, RefusedStatusIsNoOutcomeAndTheClientStaysUsable)
{
    // `missing` is flipped on the first request, so the server answers 404 once and serves
    // "second" afterwards.
    bool missing = true;
    TestHttpServer server([&](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
        if (missing) {
            missing = false;
            Answer(404, "<html>not here, and a body the client never reads</html>")(request, response);
        } else {
            ServeContent("second")(request, response);
        }
    });
    HttpClient client;

    Fetched const refused = Fetch(client, server.Url("/gone"));
    EXPECT_FALSE(refused.setup);
    EXPECT_EQ(refused.result, HttpClient::kNoOutcome);
    EXPECT_FALSE(client.HasBytesToRead());

    // The same client is reused after the refusal, so any state left by the 404 would show here.
    Fetched const next = Fetch(client, server.Url("/there"));
    EXPECT_TRUE(next.setup);
    EXPECT_EQ(next.body, "second") << "the unread 404 body must not be taken for the next answer";
}

TEST(HttpClient, ReadsBodiesWithoutContentLengthToTheirEnd)
{
    std::string const content = TestContent(30000);
    struct Case
    {
        ContentOptions::Framing framing;
        char const* rule;
    } const cases[] = {
        {ContentOptions::Framing::Chunked, "chunked transfer encoding"},
        {ContentOptions::Framing::CloseDelimited, "body ended by closing the connection"},
    };
    for (Case const& c : cases) {
        ContentOptions options;
        options.framing = c.framing;
        // The server writes in 7000-byte pieces, so the 30000 bytes arrive over several writes;
        // the client must read until the framing ends, since there is no length to stop at.
        options.writeSize = 7000;
        TestHttpServer server(ServeContent(content, options));
        HttpClient client;
        Fetched const fetched = Fetch(client, server.Url("/f"));
        ASSERT_TRUE(fetched.setup) << c.rule;
        EXPECT_EQ(fetched.result, HttpClient::kComplete) << c.rule;
        EXPECT_EQ(fetched.body, content) << c.rule;
        EXPECT_EQ(fetched.totalLength, -1) << c.rule << ": the total stays unknown";
        for (double progress : fetched.progress) {
            EXPECT_EQ(progress, 0.0) << c.rule << ": no fraction without a length";
        }
        // The same client goes on working after either kind of end.
        EXPECT_EQ(Fetch(client, server.Url("/f")).body, content) << c.rule;
    }
}

TEST(HttpClient, BodyShorterThanAnnouncedIsAReadError)
{
    std::string const content = TestContent(20000);
    struct Case
    {
        bool reset;
        char const* rule;
    } const cases[] = {
        {false, "connection closed after 5000 of 20000 bytes"},
        {true, "connection reset after 5000 of 20000 bytes"},
    };
    for (Case const& c : cases) {
        ContentOptions options;
        // The server announces 20000 bytes but sends only 5000, then closes or resets the
        // connection as the case says.
        options.sendLimit = 5000;
        options.resetAtLimit = c.reset;
        TestHttpServer server(ServeContent(content, options));
        LogCapture log;
        HttpClient client;

        Fetched const fetched = Fetch(client, server.Url("/f"));

        ASSERT_TRUE(fetched.setup) << c.rule;
        EXPECT_EQ(fetched.result, HttpClient::kReadError) << c.rule << "\n" << log.Dump();
        // How much arrived is not fixed, only that it is an unchanged prefix of the content and at
        // most 5000 bytes.
        EXPECT_EQ(fetched.body, content.substr(0, fetched.body.size())) << c.rule;
        EXPECT_LE(fetched.body.size(), 5000u) << c.rule;
        EXPECT_TRUE(log.Contains("Response body ")) << c.rule << "\n" << log.Dump();
        // The server cuts every response, so a second fetch on the same client must fail the same
        // way instead of hanging or reusing the broken connection.
        EXPECT_EQ(Fetch(client, server.Url("/f")).result, HttpClient::kReadError) << c.rule << ": cut again";
    }
}

TEST(HttpClient, NoServerListeningIsAConnectionError)
{
    LogCapture log;
    HttpClient client;
    Fetched const fetched = Fetch(client, "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/f");
    EXPECT_FALSE(fetched.setup);
    EXPECT_EQ(fetched.result, HttpClient::kConnectionError);
    bool found = false;
    for (CapturedRecord const& record : log.Records()) {
        // rfind from position 0 matches only messages that begin with the text.
        if (record.message.rfind("Connection to server error:", 0) == 0) {
            found = true;
            EXPECT_EQ(record.severity, boost::log::trivial::error);
            EXPECT_EQ(record.channel, "| internet | ");
        }
    }
    EXPECT_TRUE(found) << log.Dump();
}

TEST(HttpClient, ServerThatNeverAnswersTimesOutAfterTenSeconds)
{
    // Listening but never accepting: the kernel completes the connection, no answer comes.
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
    LogCapture log;
    HttpClient client;
    auto const start = std::chrono::steady_clock::now();
    // Setup blocks for the whole wait, so the time measured around it is the client's timeout; the
    // 9500 ms lower bound leaves slack below ten seconds.
    client.Setup("http://127.0.0.1:" + std::to_string(silent.address().port()) + "/f");
    auto const waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(client.HasSetupSucceeded());
    EXPECT_EQ(client.GetResult(), HttpClient::kConnectionError);
    EXPECT_TRUE(log.Contains("Connection to server error:")) << log.Dump();
    EXPECT_GE(waited, std::chrono::milliseconds(9500)) << "the client must wait its full timeout";
    EXPECT_LT(waited, std::chrono::seconds(60)) << "the client must not wait forever";
}

TEST(HttpClient, KeepsTheConnectionForTheSameServerAndChangesItForAnother)
{
    TestHttpServer first(ServeContent("one"));
    TestHttpServer second(ServeContent("two"));
    HttpClient client;

    EXPECT_EQ(Fetch(client, first.Url("/a")).body, "one");
    EXPECT_EQ(Fetch(client, first.Url("/b")).body, "one");
    // Going to the second server and back makes the client reset its session; the fourth request,
    // the third at `first`, comes from a new client address.
    EXPECT_EQ(Fetch(client, second.Url("/c")).body, "two");
    EXPECT_EQ(Fetch(client, first.Url("/d")).body, "one");

    std::vector<RecordedRequest> const atFirst = first.Requests();
    ASSERT_EQ(atFirst.size(), 3u);
    EXPECT_EQ(atFirst[0].clientAddress, atFirst[1].clientAddress) << "same host and port: same connection";
    EXPECT_NE(atFirst[1].clientAddress, atFirst[2].clientAddress)
        << "after another server the session was reset: a new connection";
}

TEST(HttpClient, PasswordAndAuthorizationNeverReachTheLog)
{
    std::string const password = "pa55:w%40rd"; // decodes to pa55:w@rd
    TestHttpServer server(ServeContent("secret body"));
    LogCapture log;
    HttpClient client;

    // Success, connection failure, and a URL the parser rejects, each with the password.
    Fetched const fetched = Fetch(client, "http://alice:" + password + "@" + server.Authority() + "/p?q=1");
    Fetch(client, "http://alice:" + password + "@127.0.0.1:" + std::to_string(ClosedPort()) + "/p");
    std::string thrown;
    try {
        // The %zz escape is malformed, so parsing the URL throws out of Setup; the exception text
        // is then checked for the password.
        client.Setup("http://alice:" + password + "@" + server.Authority() + "/bad%zz");
    } catch (Poco::Exception const& exception) {
        thrown = exception.displayText();
    }

    ASSERT_TRUE(fetched.setup);
    std::string const authorization = server.LastRequest().Header("Authorization");
    std::ostringstream encoded;
    // Expected credentials: the user and the decoded password joined by one colon, Base64 encoded.
    Poco::Base64Encoder(encoded) << "alice:pa55:w@rd";
    EXPECT_EQ(authorization, "Basic " + encoded.str()) << "credentials are sent, split at the first colon";
    EXPECT_FALSE(thrown.empty()) << "a malformed escape must be rejected";
    EXPECT_EQ(thrown.find("pa55"), std::string::npos) << thrown;

    // Each captured record is checked for the raw password, the decoded password and the encoded
    // credentials.
    for (CapturedRecord const& record : log.Records()) {
        EXPECT_EQ(record.message.find("pa55"), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find("w@rd"), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find(encoded.str()), std::string::npos) << record.message;
    }
    // The user name is still logged, in the authentication line, the URI parts and the rebuilt
    // URI, where the user info keeps only the user.
    EXPECT_TRUE(log.Contains("Authenticate with: alice")) << log.Dump();
    EXPECT_TRUE(log.Contains("URI UserInfo:alice\n")) << log.Dump();
    EXPECT_TRUE(log.Contains("URI:http://alice@" + server.Authority() + "/p?q=1\n")) << log.Dump();
    EXPECT_TRUE(log.Contains("Query: /p?q=1")) << log.Dump();
    EXPECT_TRUE(log.Contains("Connection to server error:")) << log.Dump();
}

TEST(WithoutPassword, TakesThePasswordOutOfAnyText)
{
    struct Case
    {
        std::string text;
        std::string url;
        std::string expected;
        char const* rule;
    } const cases[] = {
        {"http://u:pw@h/x", "http://u:pw@h/x", "http://u@h/x", "user information keeps the user"},
        {"failed: pw", "u:pw@h/x", "failed: ***", "bare occurrence, URL without scheme"},
        {"bad p@ss here", "http://u:p%40ss@h", "bad *** here", "decoded form"},
        {"http://u@h/a:b@c", "http://u@h/a:b@c", "http://u@h/a:b@c", "an @ in the path is not user information"},
        {"http://h/x", "http://h/x", "http://h/x", "no user information"},
        {"http://u:@h", "http://u:@h", "http://u@h", "empty password"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(WithoutPassword(c.text, c.url), c.expected) << c.rule;
    }
}

TEST(HttpClientWithNginx, ResumesAndRecognisesACompleteFile)
{
    NginxServer nginx;
    std::string const content = TestContent(100000, 7);
    {
        // The file is written in its own scope so that it is closed and flushed before nginx
        // serves it.
        std::ofstream file((nginx.Root() / "setup.dmg").string(), std::ios::binary);
        file << content;
    }
    std::string const url = nginx.Url("/setup.dmg");
    HttpClient client;

    Fetched const whole = Fetch(client, url);
    EXPECT_EQ(whole.result, HttpClient::kComplete);
    EXPECT_EQ(whole.body, content);
    EXPECT_EQ(whole.totalLength, 100000);

    // Resuming from 40000 with a stream that already holds the first 40000 bytes; nginx answers
    // 206 and the client appends the rest.
    client.StartingAt(40000);
    Fetched const rest = Fetch(client, url, Holding(content.substr(0, 40000)));
    EXPECT_EQ(rest.result, HttpClient::kComplete);
    EXPECT_EQ(rest.body, content) << "a real 206 appended to the partial content";
    EXPECT_EQ(rest.totalLength, 100000);

    // An offset equal to the file size makes nginx answer 416 with the whole size; the client
    // treats this as complete with nothing to read, so the body is only what the stream held.
    client.StartingAt(100000);
    Fetched const complete = Fetch(client, url, Holding(content));
    EXPECT_TRUE(complete.setup) << "416 with the whole size: nothing left to fetch";
    EXPECT_EQ(complete.result, HttpClient::kComplete);
    EXPECT_EQ(complete.body, content);

    // An offset past the 100000-byte file also gets a 416, but its total differs from the offset,
    // so setup fails.
    client.StartingAt(150000);
    Fetched const beyond = Fetch(client, url);
    EXPECT_FALSE(beyond.setup) << "offset past the end of a smaller file";

    // Back at offset 0, a missing file gives a 404, and then the real file must still download on
    // the same client.
    client.StartingAt(0);
    EXPECT_FALSE(Fetch(client, nginx.Url("/missing.dmg")).setup);
    EXPECT_EQ(client.GetResult(), HttpClient::kNoOutcome);
    EXPECT_EQ(Fetch(client, url).body, content) << "the connection survives the unread 416 and 404 pages";
}
