/*
 * Carries one product's downloads from order to verdict: StartDownload wraps each order in a
 * shared Data and queues a job on the ActiveDownloader worker, where HttpDownload streams the body
 * through HttpClient into the file and CheckDownload judges its size and MD5. The job holds
 * mDownloadMutex for its whole run, so StopDownload(true) waits by locking it. mClosing, which the
 * destructor sets first, makes queued orders end without transferring.
 */
#include "Downloader.h"

#include <fstream>
#include <locale>

#include <Poco/URI.h>
#include <boost/filesystem/operations.hpp>

#include "Check.h"
#include "UpdateManagerLog.h"

namespace Corvane::UpdateManager {

namespace {

bool StartsWithIgnoringCase(std::string const& text, std::string const& prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    auto const& facet = std::use_facet<std::ctype<char>>(std::locale());
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (facet.toupper(text[i]) != facet.toupper(prefix[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

DownloaderBackgrounder::DownloaderBackgrounder(std::string const& name)
    : mActiveDownloader(ActiveDownloader::createActive(name))
{}

DownloaderBackgrounder::~DownloaderBackgrounder()
{
    // A queued order would otherwise run to its end inside the worker's shutdown.
    mClosing.store(true);
    StopDownload(true);
    // The worker goes before the members its jobs use.
    mActiveDownloader.reset();
}

void DownloaderBackgrounder::StartDownload(std::string url, std::string file, std::string checksum, std::int64_t size,
                                           std::int64_t startPosition)
{
    Data data;
    data.mUrl = std::move(url);
    data.mFile = std::move(file);
    data.mChecksum = std::move(checksum);
    data.mSize = size;
    data.mStartingPosition = startPosition;
    StartDownload(std::move(data));
}

void DownloaderBackgrounder::StartDownload(Data data)
{
    // Shared so the queued job keeps the order alive after this returns.
    auto order = std::make_shared<Data>(std::move(data));
    mStatus.store(kQueued);
    if (StartsWithIgnoringCase(order->mUrl, "ftp")) {
        mActiveDownloader->Send([this, order] { FtpDownload(order); });
        return;
    }
    if (!StartsWithIgnoringCase(order->mUrl, "http")) {
        order->mUrl = "http://" + order->mUrl;
    }
    mActiveDownloader->Send([this, order] { HttpDownload(order); });
}

void DownloaderBackgrounder::StopDownload(bool wait)
{
    // A stop is queued only during a transfer; in any other state it is dropped.
    if (mStatus.load() == kDownloading) {
        mStopQueue.Push(1);
    }
    if (wait) {
        // Locked and released at once purely to wait until a running download job leaves
        // HttpDownload.
        std::lock_guard<std::mutex> lock(mDownloadMutex);
    }
}

bool DownloaderBackgrounder::HasStopped() const
{
    int const status = mStatus.load();
    return status == kVerified || status == kFailed;
}

std::string DownloaderBackgrounder::CreatePath(std::shared_ptr<Data> data) const
{
    Poco::URI uri(data->mUrl);
    if (uri.getScheme().empty()) {
        uri.setScheme(kDefaultScheme);
    }
    return uri.toString();
}

void DownloaderBackgrounder::FtpDownload(std::shared_ptr<Data>) {}

void DownloaderBackgrounder::HttpDownload(std::shared_ptr<Data> data)
{
    std::lock_guard<std::mutex> lock(mDownloadMutex);
    // Left over from a stop that came as the previous job ended; it is not meant for this one.
    while (!mStopQueue.Empty()) {
        mStopQueue.Pop();
    }
    // Set by the destructor: the order ends as kStopped without touching the file or the network.
    if (mClosing.load()) {
        mStatus.store(kStopped);
        return;
    }

    // The URL serves as its own source of the password to mask, so logged URLs show the user but
    // never the password.
    std::string const shownUrl = WithoutPassword(data->mUrl, data->mUrl);
    UM_LOG(download, info) << "HttpDownload:";
    UM_LOG(download, info) << "  * download url:" << shownUrl;
    UM_LOG(download, info) << "  * output file:" << data->mFile;
    UM_LOG(download, info) << "  * expected checksum:" << data->mChecksum;
    UM_LOG(download, info) << "  * expected size:" << data->mSize;

    try {
        std::string const request = CreatePath(data);
        UM_LOG(download, info) << "Http request to path:" << WithoutPassword(request, request);
        mStatus.store(kDownloading);

        boost::filesystem::path const file(data->mFile);
        // Resume only when the file holds exactly the bytes the order claims: 500 bytes on disk
        // for a start of 400 deletes the file and restarts at 0. A missing file measures 0, which
        // suits a fresh order.
        if (Check::ComputeSize(file) != data->mStartingPosition) {
            data->mStartingPosition = 0;
            boost::filesystem::remove(file);
        }

        std::ofstream out(data->mFile, std::ios::binary | std::ios::app);
        if (!out) {
            // Nothing could be kept: do not fetch a body only to throw it away.
            UM_LOG(download, error) << "Cannot open " << file << " for writing";
            mStatus.store(kFailed);
        } else {
            // The offset must be set before Setup, which turns it into a Range header.
            mHttpClient.StartingAt(static_cast<long>(data->mStartingPosition));
            mHttpClient.Setup(request);
            // Whole-file length: the offset plus the response length, or -1 when the server gives
            // none.
            mTotalLength = mHttpClient.GetTotalLenght();
            if (!mHttpClient.HasSetupSucceeded()) {
                UM_LOG(download, error) << "No usable answer from the server for " << shownUrl << " (outcome "
                                        << mHttpClient.GetResult() << ")";
                mStatus.store(kFailed);
            } else {
                mProgress.store(mHttpClient.GetProgress());
                // Each pass moves at most one chunk, so a stop or a close is noticed between
                // chunks.
                while (mHttpClient.HasBytesToRead()) {
                    mHttpClient.Read(out);
                    mProgress.store(mHttpClient.GetProgress());
                    mPosition = mHttpClient.GetPosition();
                    if (!out) {
                        UM_LOG(download, error) << "Cannot write to " << file;
                        mStatus.store(kFailed);
                        break;
                    }
                    if (!mStopQueue.Empty() || mClosing.load()) {
                        mStopQueue.Pop();
                        mStatus.store(kStopped);
                        break;
                    }
                }
            }
            out.close();
        }
        UM_LOG(download, info) << "File transfer complete";
        // Only a job still kDownloading is verified. A body that ended short also gets here, and
        // when the length is known the size test in CheckDownload rejects it.
        if (mStatus.load() == kDownloading) {
            mStatus.store(CheckDownload(data, file));
        }
    } catch (std::exception const& exception) {
        // An unparsable URL, a failed remove or a network error ends the job as kFailed.
        UM_LOG(download, error) << "Error occurred while downloading " << shownUrl << " to " << data->mFile;
        UM_LOG(download, error) << "Error is " << WithoutPassword(exception.what(), data->mUrl);
        mStatus.store(kFailed);
    }
    // A stop that arrived as the job ended is dropped here instead of waiting for the next order.
    if (!mStopQueue.Empty()) {
        mStopQueue.Pop();
    }
}

// Both tests are logged; for example 900 bytes against 1000 expected fails even with a matching
// MD5.
int DownloaderBackgrounder::CheckDownload(std::shared_ptr<Data> data, boost::filesystem::path file)
{
    int verdict = kVerified;
    // With no length from the server (mTotalLength -1) the size test is skipped and the checksum
    // is the only check.
    if (mTotalLength < 1) {
        UM_LOG(download, error) << "Invalid expected size for " << data->mFile << " (" << mTotalLength << ")";
    } else {
        mPosition = Check::ComputeSize(file);
        if (mPosition != mTotalLength) {
            UM_LOG(download, error) << "The size of " << file << " is " << mPosition << " while " << mTotalLength
                                    << " is expected";
            verdict = kFailed;
        }
    }

    mComputedChecksum.clear();
    if (data->mChecksum.empty()) {
        // Without a published checksum nothing vouches for the content: never install it.
        UM_LOG(download, error) << "Invalid expected checksum for " << file << " (" << data->mChecksum << ")";
        return kFailed;
    }
    mComputedChecksum = Check::ComputeChecksum(file);
    bool const differ = mComputedChecksum != data->mChecksum;
    UM_LOG(download, info) << "Expected checksum is : '" << data->mChecksum << "'";
    UM_LOG(download, info) << "Computed checksum is : '" << mComputedChecksum << "'";
    UM_LOG(download, info) << "Comparison :" << (differ ? 1 : 0);
    if (differ) {
        UM_LOG(download, error) << "The checksum of " << file << " is " << mComputedChecksum << " while "
                                << data->mChecksum << " is expected";
        return kFailed;
    }
    return verdict;
}

} // namespace Corvane::UpdateManager
