#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include <Poco/Net/HTTPClientSession.h>

namespace Corvane::UpdateManager {

// One HTTP GET at a time over a session kept between requests (persistent connection
// while host and port stay the same). Plain http only: a URL without "http:/" in front
// gets "http://" put before it, so an https URL cannot be used. No redirects, no proxy,
// a 10 s timeout on connect, send and every receive. Records go to the internet channel;
// the password of a URL's user information and the Authorization header value never do.
//
// Calling order: StartingAt (optional) -> Setup -> if HasSetupSucceeded():
//   while (HasBytesToRead()) Read(out);  -> GetResult(): 1 complete, 3 read error.
//
// One thread drives a client at a time. GetProgress, GetTotalLenght and GetPosition may be
// read from any thread (they are atomics); everything else belongs to the driving thread.
// Neither copyable nor movable.
class HttpClient
{
public:
    // Bytes asked of the response stream per Read.
    static constexpr int kDownloadBufferSize = 8192;

    // Outcome codes returned by GetResult.
    static constexpr int kNoOutcome = 0;       // before an end, or the status was not accepted
    static constexpr int kComplete = 1;        // the body was read to its end
    static constexpr int kReadError = 3;       // the body ended early or the stream failed
    static constexpr int kConnectionError = 4; // no usable response

    HttpClient();
    HttpClient(HttpClient const&) = delete;
    HttpClient& operator=(HttpClient const&) = delete;

    // Byte offset at which every later request starts (a Range request when above 0).
    HttpClient& StartingAt(long offset);

    // Sends the GET for `url` and receives the response header. Accepted answers: 200,
    // 206, and 416 whose Content-Range total equals the start offset (nothing left to
    // fetch). Throws Poco::SyntaxException (message free of the URL's password) when the
    // URL cannot be parsed; every other failure is reported by HasSetupSucceeded/GetResult.
    HttpClient& Setup(std::string const& url);

    bool HasSetupSucceeded() const { return mSetupSucceeded; }

    // True while body bytes remain. When it returns false it has set the outcome (1 or 3)
    // and let go of the response. A body shorter than its Content-Length is a read error.
    bool HasBytesToRead();

    // Reads at most kDownloadBufferSize body bytes into `out`; returns how many (0 when
    // nothing came). Updates position (out's write position, -1 once `out` has failed) and
    // progress. Nothing else may write to `out` between the Reads of one request: its
    // position is taken once and then advanced by the bytes written.
    long Read(std::ostream& out);

    // Fraction of the whole resource in the destination: position / (start + length).
    // 0 while the length is unknown (no Content-Length); never negative or NaN.
    double GetProgress() const { return mProgress.load(); }
    // Start offset plus the announced length: the size of the whole resource. -1 when the
    // response announced no length.
    long GetTotalLenght() const;
    long GetPosition() const { return static_cast<long>(mPosition.load()); }
    int GetResult() const { return mResult; }

private:
    // The session with its body reader opened up: a body of known length is read straight
    // from the session, up to kReceiveBufferSize per system call, where the library's
    // response stream would receive it 4 KiB at a time.
    class Session : public Poco::Net::HTTPClientSession
    {
    public:
        // Serves what the session holds already, else receives at most `length` bytes from
        // the socket. 0 when the peer has closed; throws on a failed or timed-out receive.
        using Poco::Net::HTTPClientSession::read;
    };

    void Receive();
    void ResetSession();
    void DropResponse();
    void UpdateProgress();

    Session mSession;
    std::istream* mResponseStream = nullptr;
    std::int64_t mBytesRead = 0;
    std::atomic<double> mProgress{0.0};
    std::atomic<std::int64_t> mPosition{0};
    int mResult = kNoOutcome;
    bool mSetupSucceeded = false;
    std::atomic<std::int64_t> mContentLength{0};
    std::atomic<std::int64_t> mStartOffset{0};
    // Content-Length of the response as sent (-1 when none); whether its body has an end
    // of its own (length or chunks, not the close of the connection); whether the
    // connection sits at the end of a response so that the next request may reuse it.
    std::int64_t mResponseLength = -1;
    bool mFramed = false;
    bool mReusable = false;
    // Body read from the session itself (Content-Length without chunks); its end of file
    // and failure then live here instead of in the response stream's flags.
    bool mDirect = false;
    bool mBodyEnded = false;
    bool mBodyFailed = false;
    // Received from the session in blocks of up to kReceiveBufferSize (as much as one system
    // call gives), handed out kDownloadBufferSize at a time: mServed..mReceived is pending.
    static constexpr std::size_t kReceiveBufferSize = 128 * 1024;
    std::vector<char> mReceiveBuffer;
    std::size_t mServed = 0;
    std::size_t mReceived = 0;
    // The destination of the current request's Reads and its position before the first.
    std::ostream const* mDestination = nullptr;
    std::int64_t mDestinationStart = 0;
    std::int64_t mWritten = 0;
};

// `text` with the password of `url`'s user information taken out: "user:secret@host"
// becomes "user@host", and any other occurrence of the password (raw or percent-decoded)
// becomes "***". Works on URLs that do not parse. Use on every text that may carry a URL
// or an exception message before it goes to a log.
std::string WithoutPassword(std::string text, std::string const& url);

} // namespace Corvane::UpdateManager
