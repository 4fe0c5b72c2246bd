#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/filesystem/path.hpp>

#include "Active.h"
#include "HttpClient.h"
#include "SharedQueue.h"

namespace Corvane::UpdateManager {

// The download engine of one product: runs download orders one at a time on its own
// worker thread, streams the HTTP body straight into the destination file (appending to
// a partial file with a Range request when the file on disk is exactly as long as the
// order says), honours stop requests between 8192-byte chunks, and verifies a finished
// file against the size the server announced and the published MD5 checksum.
//
// Threads: the constructor, StartDownload, StopDownload and the destructor are called by
// one owning thread; GetStatus, GetProgress and HasStopped may be polled from any thread;
// GetComputedChecksum once GetStatus() has returned kVerified. Shared through a
// std::shared_ptr by its product; neither copyable nor movable.
//
// On disk: the destination file is written in place. After a stop, a failure or a
// rejected verification the file stays as it is (possibly empty or partial); the engine
// never deletes it except to restart a download whose partial file has the wrong length.
class DownloaderBackgrounder
{
public:
    // A download order, copied by value.
    struct Data
    {
        std::string mUrl;                   // installer URL; "http://" is put in front when it has no scheme
        std::string mFile;                  // destination file
        std::string mChecksum;              // published MD5, lower-case hexadecimal; empty when none (never verifies)
        std::int64_t mSize = 0;             // size from the product description; only logged
        std::int64_t mStartingPosition = 0; // bytes already in mFile to resume after; 0 for a fresh start
    };

    static constexpr char const* kDefaultScheme = "http";

    // State codes (GetStatus).
    static constexpr int kQueued = 0;      // order accepted, job waiting (or an ftp order, which does nothing)
    static constexpr int kDownloading = 1; // job running: transfer, then verification
    static constexpr int kStopped = 2;     // stopped on request; the partial file stays for a resume
    static constexpr int kVerified = 4;    // complete, right size and checksum
    static constexpr int kFailed = 5;      // no usable answer, unusable destination, error, or rejected file

    // Starts the worker thread, named after the product in its log records.
    explicit DownloaderBackgrounder(std::string const& name);
    // Stops a running transfer after its current chunk, lets a queued order end at once
    // without transferring, and joins the worker: no job runs once this returns.
    ~DownloaderBackgrounder();
    DownloaderBackgrounder(DownloaderBackgrounder const&) = delete;
    DownloaderBackgrounder& operator=(DownloaderBackgrounder const&) = delete;

    // Queues the order and returns at once; the state becomes kQueued. An "ftp" URL (any
    // case) is accepted and does nothing.
    void StartDownload(Data data);
    void StartDownload(std::string url, std::string file, std::string checksum, std::int64_t size,
                       std::int64_t startPosition);

    // Asks a running download (state kDownloading) to stop after its current chunk; in any
    // other state nothing is remembered. With `wait`, returns once the running job, if any,
    // has ended.
    void StopDownload(bool wait);

    // The state is kVerified or kFailed.
    bool HasStopped() const;
    int GetStatus() const { return mStatus.load(); }
    // Fraction of the file present, 0 to 1; 0 while the server gives no length.
    double GetProgress() const { return mProgress.load(); }
    // MD5 computed by the last verification; empty when it did not get that far. Read it
    // after GetStatus() returned an end state and before the next StartDownload: the
    // worker writes it without a lock while a job runs.
    std::string GetComputedChecksum() const { return mComputedChecksum; }

    // The URL requested for `data`: parsed, given kDefaultScheme when it has none, and
    // written back in the URI library's normal form. Throws Poco::SyntaxException for a URL
    // that does not parse.
    std::string CreatePath(std::shared_ptr<Data> data) const;

private:
    void HttpDownload(std::shared_ptr<Data> data);
    void FtpDownload(std::shared_ptr<Data> data);
    int CheckDownload(std::shared_ptr<Data> data, boost::filesystem::path file);

    std::unique_ptr<ActiveDownloader> mActiveDownloader;
    SharedQueue<int> mStopQueue;
    std::atomic<double> mProgress{0.0};
    std::atomic<int> mStatus{kQueued};
    HttpClient mHttpClient;
    std::int64_t mPosition = 0;        // worker thread only
    std::int64_t mTotalLength = 0;     // worker thread only
    std::string mComputedChecksum;     // written by the worker before it publishes an end state
    std::mutex mDownloadMutex;         // held by the download job from start to end
    std::atomic<bool> mClosing{false}; // set by the destructor: jobs end without transferring
};

} // namespace Corvane::UpdateManager
