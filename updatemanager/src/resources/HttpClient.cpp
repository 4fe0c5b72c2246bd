/*
 * Talks HTTP for the downloader over one kept-alive session, one GET at a time. Setup sends the
 * request, with a Range header after StartingAt and Basic credentials from the URL, and reads the
 * response head; the caller then alternates HasBytesToRead and Read until the body ends. A body
 * with a Content-Length and no chunked encoding is read straight from the session into
 * mReceiveBuffer, never past its end; any other body goes through the response stream. Progress,
 * position and content length are atomics, so another thread may poll them while the reader
 * updates them. Every error path resets the session, and mReusable is set only after a body was
 * read to a known end.
 */
#include "HttpClient.h"

#include <algorithm>
#include <cctype>
#include <locale>
#include <sstream>
#include <stdexcept>

#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>
#include <boost/algorithm/string/replace.hpp>

#include "UpdateManagerLog.h"

namespace Corvane::UpdateManager {

namespace {

constexpr char kHttpPrefix[] = "http:/";

bool StartsWithHttpScheme(std::string const& url)
{
    auto const& facet = std::use_facet<std::ctype<char>>(std::locale());
    std::string const prefix(kHttpPrefix);
    if (url.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (facet.toupper(url[i]) != facet.toupper(prefix[i])) {
            return false;
        }
    }
    return true;
}

// Text before the first ':', or all of it when there is none; for example "user:pw" gives "user".
std::string UserName(std::string const& userInfo)
{
    return userInfo.substr(0, userInfo.find(':'));
}

std::string Decoded(std::string const& text)
{
    std::string decoded;
    try {
        Poco::URI::decode(text, decoded);
    } catch (Poco::Exception const&) {
        return text;
    }
    return decoded;
}

// Twelve lines, one per URI part; the user information is shown without its password.
std::string DescribeUri(Poco::URI const& uri)
{
    Poco::URI shown(uri);
    if (!shown.getUserInfo().empty()) {
        shown.setUserInfo(UserName(shown.getUserInfo()));
    }
    std::ostringstream text;
    text << "URI:" << shown.toString() << "\n"
         << "URI Authority:" << shown.getAuthority() << "\n"
         << "URI Fragment:" << shown.getFragment() << "\n"
         << "URI Host:" << shown.getHost() << "\n"
         << "URI Path:" << shown.getPath() << "\n"
         << "URI PathAndQuery:" << shown.getPathAndQuery() << "\n"
         << "URI PathEtc:" << shown.getPathEtc() << "\n"
         << "URI Port:" << shown.getPort() << "\n"
         << "URI Query:" << shown.getQuery() << "\n"
         << "URI RawQuery:" << shown.getRawQuery() << "\n"
         << "URI Scheme:" << shown.getScheme() << "\n"
         << "URI UserInfo:" << shown.getUserInfo() << "\n";
    return text.str();
}

} // namespace

std::string WithoutPassword(std::string text, std::string const& url)
{
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) {
        end = url.size();
    }
    // Searching back from end-1 keeps the '@' inside the authority, so an '@' in the path or query
    // is ignored.
    std::size_t const at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start || at >= end) {
        return text;
    }
    std::string const userInfo = url.substr(start, at - start);
    std::size_t const colon = userInfo.find(':');
    if (colon == std::string::npos) {
        return text;
    }
    std::string const password = userInfo.substr(colon + 1);
    boost::algorithm::replace_all(text, userInfo + "@", userInfo.substr(0, colon) + "@");
    // With "user:@host" only the colon goes; there is no password to mask.
    if (password.empty()) {
        return text;
    }
    boost::algorithm::replace_all(text, password, "***");
    std::string decoded;
    try {
        Poco::URI::decode(password, decoded);
    } catch (Poco::Exception const&) {
        decoded.clear();
    }
    if (!decoded.empty() && decoded != password) {
        boost::algorithm::replace_all(text, decoded, "***");
    }
    return text;
}

HttpClient::HttpClient()
{
    // Each connect, send and receive of the session waits at most 10 seconds.
    mSession.setTimeout(Poco::Timespan(10, 0));
    // A product query asks for several resources in a row, and a download may follow an
    // earlier one to the same server: keep the connection open between requests.
    mSession.setKeepAlive(true);
}

HttpClient& HttpClient::StartingAt(long offset)
{
    mStartOffset.store(offset);
    return *this;
}

// Length of the whole file: a resume at 400 with a 600-byte body gives 1000; -1 when the length is
// unknown.
long HttpClient::GetTotalLenght() const
{
    std::int64_t const length = mContentLength.load();
    if (length < 0) {
        return -1;
    }
    return static_cast<long>(mStartOffset.load() + length);
}

void HttpClient::ResetSession()
{
    mSession.reset();
    mReusable = false;
}

void HttpClient::DropResponse()
{
    mResponseStream = nullptr;
}

// For example position 700 with offset 400 and length 600 gives 0.7; an unknown length or a
// position of -1 gives 0.
void HttpClient::UpdateProgress()
{
    std::int64_t const length = mContentLength.load();
    std::int64_t const whole = mStartOffset.load() + length;
    std::int64_t const position = mPosition.load();
    if (length < 0 || whole <= 0 || position < 0) {
        mProgress.store(0.0);
        return;
    }
    mProgress.store(static_cast<double>(position) / static_cast<double>(whole));
}

HttpClient& HttpClient::Setup(std::string const& givenUrl)
{
    // Every trace of the previous request is cleared first, so a failed Setup never leaves an old
    // body readable.
    mResult = kNoOutcome;
    mProgress.store(0.0);
    mBytesRead = 0;
    mSetupSucceeded = false;
    mDestination = nullptr;
    DropResponse();

    std::string const url = StartsWithHttpScheme(givenUrl) ? givenUrl : "http://" + givenUrl;

    Poco::URI uri;
    try {
        uri = Poco::URI(url);
    } catch (Poco::Exception const& exception) {
        // The parser's message quotes the URL; it leaves here and may well be logged.
        throw Poco::SyntaxException(WithoutPassword(exception.message(), url));
    }

    UM_LOG(internet, debug) << DescribeUri(uri);

    try {
        Poco::URI const& target = uri;
        // A connection whose last body was not read to a known end may still hold its bytes, so it
        // is dropped before reuse.
        if (!mReusable) {
            mSession.reset();
        }
        if (target.getHost() != mSession.getHost() || target.getPort() != mSession.getPort()) {
            ResetSession();
            mSession.setHost(target.getHost());
            mSession.setPort(target.getPort());
        }
        // Stays false until this body is read to its end; HasBytesToRead sets it then.
        mReusable = false;

        std::string path = target.getPathAndQuery();
        if (path.empty()) {
            path = "/";
        }
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);

        if (!target.getUserInfo().empty()) {
            UM_LOG(internet, info) << "Query: " << path;
            std::string user;
            std::string password;
            Poco::Net::HTTPCredentials::extractCredentials(target, user, password);
            // The library hands over the user information as written in the URL; a
            // password holding ':', '@' or '/' can only be written percent-encoded.
            user = Decoded(user);
            password = Decoded(password);
            UM_LOG(internet, info) << "Authenticate with: " << user;
            Poco::Net::HTTPBasicCredentials(user, password).authenticate(request);
        }

        std::int64_t const startOffset = mStartOffset.load();
        if (startOffset > 0) {
            // For example offset 400 sends "Range: bytes=400-", asking for everything from byte
            // 400 on.
            request.set("Range", "bytes=" + std::to_string(startOffset) + "-");
        }

        UM_LOG(internet, debug) << "HTTPRequest:";
        for (auto const& header : request) {
            // The Authorization value encodes the password, so only its name is logged.
            if (Poco::icompare(header.first, Poco::Net::HTTPRequest::AUTHORIZATION) == 0) {
                UM_LOG(internet, debug) << header.first << ": (not shown)";
            } else {
                UM_LOG(internet, debug) << header.first << ": " << header.second;
            }
        }

        mSession.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& body = mSession.receiveResponse(response);
        if (body.fail() || body.bad()) {
            ResetSession();
            mResult = kConnectionError;
            return *this;
        }
        mResponseStream = &body;

        UM_LOG(internet, debug) << "HTTPResponse:";
        UM_LOG(internet, debug) << "Response: Status:" << static_cast<int>(response.getStatus());
        UM_LOG(internet, debug) << "Response: Reason:" << response.getReason();
        for (auto const& header : response) {
            UM_LOG(internet, debug) << header.first << ": " << header.second;
        }

        // A length of -1 means unknown. mFramed means the body's end can be found from its
        // framing, which reuse needs; mDirect means a plain length body, read through Receive.
        mResponseLength = response.hasContentLength() ? response.getContentLength64() : -1;
        mFramed = response.hasContentLength() || response.getChunkedTransferEncoding();
        mDirect = response.hasContentLength() && !response.getChunkedTransferEncoding();
        mBodyEnded = false;
        mBodyFailed = false;
        mServed = 0;
        mReceived = 0;
        mContentLength.store(mResponseLength);
        int const status = static_cast<int>(response.getStatus());
        mSetupSucceeded =
            status == Poco::Net::HTTPResponse::HTTP_OK || status == Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT;

        if (status == Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE) {
            std::string const range = response.get("Content-Range");
            std::size_t const slash = range.rfind('/');
            if (slash != std::string::npos) {
                try {
                    // A total that is not a number, such as "*", makes stoull throw
                    // std::invalid_argument, which is a logic_error.
                    auto const total = static_cast<std::int64_t>(std::stoull(range.substr(slash + 1)));
                    mContentLength.store(total - startOffset);
                    mSetupSucceeded = mContentLength.load() == 0;
                } catch (std::logic_error const&) {
                    UM_LOG(internet, error) << "Bad response header: Content-Range: " << range;
                }
            }
        }

        UpdateProgress();
    } catch (std::exception const& exception) {
        // Any exception from sending or from the response head ends the request with no response
        // and a reset session.
        UM_LOG(internet, error) << "Connection to server error:" << WithoutPassword(exception.what(), url);
        mSetupSucceeded = false;
        DropResponse();
        ResetSession();
        mResult = kConnectionError;
        return *this;
    }

    if (!mSetupSucceeded) {
        // The body of a refused answer is never read: the connection cannot serve another request.
        DropResponse();
        ResetSession();
    }
    return *this;
}

// Decides whether more of the body remains and, once none does, records the outcome. The end is
// the direct path's end flag, the stream's eof, or mBytesRead reaching the expected length.
bool HttpClient::HasBytesToRead()
{
    if (mResponseStream == nullptr) {
        return false;
    }
    bool const ended = mDirect ? mBodyEnded : mResponseStream->eof();
    bool const failed = mDirect ? mBodyFailed : (mResponseStream->fail() || mResponseStream->bad());
    std::int64_t const expected = mContentLength.load();
    bool const lengthKnown = expected >= 0;
    if (ended || (lengthKnown && mBytesRead >= expected)) {
        DropResponse();
        // For example a 600-byte body that ends after 450 bytes is a read error, and the
        // connection is dropped.
        if (lengthKnown && mBytesRead < expected) {
            UM_LOG(internet, error) << "Response body ended after " << mBytesRead << " of " << expected << " bytes";
            mResult = kReadError;
            ResetSession();
            return false;
        }
        mResult = kComplete;
        // Reusable only when the body's end was known from its framing, so none of it is left on
        // the connection.
        mReusable = mFramed && (ended || (mResponseLength >= 0 && mBytesRead >= mResponseLength));
        return false;
    }
    if (failed) {
        UM_LOG(internet, error) << "Response body read failed after " << mBytesRead << " bytes";
        DropResponse();
        mResult = kReadError;
        ResetSession();
        return false;
    }
    return true;
}

// Hands at most kDownloadBufferSize bytes to out per call and returns the count; returns 0 once
// the response is dropped.
long HttpClient::Read(std::ostream& out)
{
    if (mResponseStream == nullptr) {
        return 0;
    }
    char const* chunk = nullptr;
    std::streamsize count = 0;
    char buffer[kDownloadBufferSize];
    if (mDirect) {
        // The buffer is refilled only once everything received has been handed out.
        if (mReceived == mServed && !mBodyEnded && !mBodyFailed) {
            Receive();
        }
        count = static_cast<std::streamsize>(std::min<std::size_t>(mReceived - mServed, kDownloadBufferSize));
        chunk = mReceiveBuffer.data() + mServed;
        mServed += static_cast<std::size_t>(count);
    } else {
        mResponseStream->read(buffer, kDownloadBufferSize);
        count = mResponseStream->gcount();
        chunk = buffer;
        // End of file after a short last chunk also sets the fail flag; that is a clean end.
        if (mResponseStream->bad() || (mResponseStream->fail() && !mResponseStream->eof())) {
            ResetSession();
        }
    }
    if (count > 0) {
        // The destination's position is asked once per request (a system call for a file)
        // and then advanced by what is written to it.
        if (&out != mDestination) {
            mDestination = &out;
            mDestinationStart = static_cast<std::int64_t>(out.tellp());
            mWritten = 0;
        }
        out.write(chunk, count);
        mWritten += count;
        // -1 when the write failed or tellp gave -1; UpdateProgress then shows 0.
        mPosition.store(out && mDestinationStart >= 0 ? mDestinationStart + mWritten : -1);
        mBytesRead += count;
        UpdateProgress();
    }
    return static_cast<long>(count);
}

// Empties the buffer, then takes one read of at most the rest of the body or the buffer's size;
// with 900 of 1000 bytes read it asks for at most 100.
void HttpClient::Receive()
{
    // Never past the end of this body: on a kept connection the next response follows it.
    std::int64_t const unreceived = mResponseLength - mBytesRead;
    if (unreceived <= 0) {
        return;
    }
    if (mReceiveBuffer.empty()) {
        mReceiveBuffer.resize(kReceiveBufferSize);
    }
    mServed = 0;
    mReceived = 0;
    try {
        int const count =
            mSession.read(mReceiveBuffer.data(),
                          static_cast<std::streamsize>(std::min<std::int64_t>(unreceived, kReceiveBufferSize)));
        mReceived = static_cast<std::size_t>(count);
        // A read of 0 bytes means the server closed; when the length is known, HasBytesToRead then
        // reports the short body as a read error.
        mBodyEnded = count == 0;
    } catch (std::exception const& exception) {
        UM_LOG(internet, error) << "Response body read error: " << exception.what();
        mBodyFailed = true;
        ResetSession();
    }
}

} // namespace Corvane::UpdateManager
