/*
 * Works out and records how far an installer has got. ComputeStatus compares the local and latest
 * versions, then checks the downloaded file and the confirm file beside it. That tells an absent
 * download from a partial one, which resumes from its current size, and from a confirmed one.
 * ConfirmDownload writes that confirm file once a download ends: JSON with the file's size and
 * checksum, written to a temporary file that is then renamed into place. mStatus and mProgress are
 * atomics because the worker's run sets them while the GUI thread reads them.
 */
#include "Installer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <sstream>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "Check.h"
#include "ProductDescription.h"
#include "UpdateManagerLog.h"

namespace fs = boost::filesystem;

namespace Corvane::UpdateManager {

namespace {

// With this local version, a version that converts to 0 still leads to a download status instead
// of Unknown.
constexpr char const* kNotInstalled = "not_installed";

// Nothing: no usable file. Partial: a file to resume from its size. Confirmed: the file's size
// matches its confirm file.
enum class DiskState
{
    Nothing,
    Partial,
    Confirmed
};

// The recorded size of a confirm file: a signed decimal integer with optional blanks
// around it and nothing else; 0 for anything else.
std::int64_t ParseRecordedSize(std::string const& text)
{
    std::istringstream in(text);
    std::int64_t value = 0;
    if (!(in >> value)) {
        return 0;
    }
    in >> std::ws;
    // " 1234 \n" gives 1234, "12ab" gives 0 because 'a' stops the read before the end, and ""
    // gives 0.
    return in.eof() ? value : 0;
}

// Writes `content` into a new file beside `target` and renames it over `target`, so that
// readers see the old file or the complete new one. Throws std::runtime_error.
void ReplaceFileAtomically(fs::path const& target, std::string const& content)
{
    // Each % becomes a random hex digit, and the file sits in the target's folder so the rename
    // stays on one file system.
    fs::path const temporary =
        target.parent_path() / fs::unique_path(target.filename().string() + ".%%%%-%%%%-%%%%.tmp");
    // O_EXCL makes this fail instead of reusing a file that already has that name.
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + temporary.string() + ": " + std::strerror(errno));
    }
    char const* data = content.data();
    std::size_t left = content.size();
    std::string failure;
    // A short write moves on by the bytes written, and an interrupted write is tried again.
    while (left > 0 && failure.empty()) {
        ssize_t const written = ::write(fd, data, left);
        if (written < 0 && errno != EINTR) {
            failure = std::string("cannot write ") + temporary.string() + ": " + std::strerror(errno);
        } else if (written > 0) {
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // The data must be on disk before the rename makes it visible, or a power cut could
    // leave a confirm file of the right name with nothing in it.
    if (failure.empty() && ::fsync(fd) != 0) {
        failure = std::string("cannot sync ") + temporary.string() + ": " + std::strerror(errno);
    }
    // The descriptor is closed even after a failure; a close error is reported only when nothing
    // failed before it.
    if (::close(fd) != 0 && failure.empty()) {
        failure = std::string("cannot close ") + temporary.string() + ": " + std::strerror(errno);
    }
    if (failure.empty() && ::rename(temporary.c_str(), target.c_str()) != 0) {
        failure = std::string("cannot rename ") + temporary.string() + ": " + std::strerror(errno);
    }
    if (!failure.empty()) {
        boost::system::error_code ignored;
        // Errors from this removal are ignored so that the first failure is the one thrown.
        fs::remove(temporary, ignored);
        throw std::runtime_error(failure);
    }
}

} // namespace

Installer::Installer() = default;

Installer::Installer(std::string const& url, fs::path const& file, UpdateStatus status, std::string const& localVersion,
                     std::string const& latestVersion)
    : mUrl(url), mFile(file), mStatus(status)
{
    // The given status stands only when it is DownloadInProgress; otherwise ComputeStatus replaces
    // it.
    ComputeStatus(localVersion, latestVersion);
}

Installer::Installer(std::string const& url, fs::path const& file, UpdateStatus status)
    : Installer(url, file, status, std::string(), std::string())
{}

// The atomics are copied through load() because std::atomic itself cannot be copied.
Installer::Installer(Installer const& other)
    : mUrl(other.mUrl), mFile(other.mFile), mStartingPosition(other.mStartingPosition), mStatus(other.mStatus.load()),
      mSilent(other.mSilent), mProgress(other.mProgress.load())
{}

Installer& Installer::operator=(Installer const& other)
{
    if (this != &other) {
        mUrl = other.mUrl;
        mFile = other.mFile;
        mStartingPosition = other.mStartingPosition;
        mStatus = other.mStatus.load();
        mSilent = other.mSilent;
        mProgress = other.mProgress.load();
    }
    return *this;
}

Installer::~Installer() = default;

void Installer::ComputeStatus(std::string const& localVersion, std::string const& latestVersion)
{
    // Only a partial download sets a nonzero resume offset below.
    mStartingPosition = 0;
    // A download in progress keeps its status, since its file is still being written.
    if (mStatus == DownloadInProgress) {
        return;
    }
    std::uint64_t const local = ProductDescription::StringVersionToInt(localVersion);
    std::uint64_t const latest = ProductDescription::StringVersionToInt(latestVersion);
    if (latest == 0) {
        mStatus = Unknown;
        return;
    }
    // An installed version that is the same as or newer than the latest one makes the files on
    // disk irrelevant.
    if (local >= latest) {
        mStatus = UpToDate;
        return;
    }

    fs::path const confirm = GetConfirmFile();
    bool fileExists = false;
    bool confirmExists = false;
    try {
        fileExists = fs::exists(mFile);
        confirmExists = fs::exists(confirm);
    } catch (fs::filesystem_error const& e) {
        UM_LOG(install, warning) << "Failed to check file existance. "
                                 << "(" << e.what() << ")";
        // Even if the file was found, the confirm file then counts as absent, so the file is
        // treated as partial.
        confirmExists = false;
    }

    // This runs on the GUI thread: a size query that fails (the installer path names a
    // folder, say) must not end the process, so the disk then counts as holding nothing.
    DiskState disk = DiskState::Nothing;
    try {
        if (fileExists && !confirmExists) {
            mStartingPosition = Check::ComputeSize(mFile);
            disk = DiskState::Partial;
        } else if (fileExists) {
            std::int64_t const size = Check::ComputeSize(mFile);
            boost::property_tree::ptree tree;
            try {
                boost::property_tree::read_json(confirm.string(), tree);
            } catch (std::exception const& e) {
                // A parse error, or a read error (the confirm path names a folder, say).
                UM_LOG(install, info) << "Error reading confirm file " << confirm.string() << "(" << e.what() << ")";
            }
            // A missing or unreadable confirm file leaves the tree empty, so "size" reads as ""
            // and the recorded size is 0.
            std::int64_t const recorded = ParseRecordedSize(tree.get<std::string>("size", std::string()));
            // For example, a 5000-byte file with a recorded size of 5000 is Confirmed. With a
            // recorded size of 8000, the confirm file is removed and the download resumes at 5000.
            // An empty file never counts as confirmed.
            if (size != 0 && recorded == size) {
                disk = DiskState::Confirmed;
            } else {
                try {
                    fs::remove(confirm);
                } catch (fs::filesystem_error const& e) {
                    UM_LOG(install, info) << "Failed to remove the file " << confirm.string() << "(" << e.what() << ")";
                }
                mStartingPosition = size;
                disk = DiskState::Partial;
            }
        }
    } catch (std::exception const& e) {
        UM_LOG(install, warning) << "Failed to query the size of " << mFile << " (" << e.what() << ")";
        mStartingPosition = 0;
        disk = DiskState::Nothing;
    }

    // A local version that converts to 0 and is not "not_installed" gives Unknown, whatever the
    // disk holds.
    if (localVersion == kNotInstalled || local != 0) {
        switch (disk) {
        case DiskState::Nothing:
            mStatus = UpdateNeeded;
            break;
        case DiskState::Partial:
            mStatus = DownloadPaused;
            break;
        case DiskState::Confirmed:
            mStatus = InstallerAvailable;
            break;
        }
    } else {
        mStatus = Unknown;
    }
}

void Installer::ConfirmDownload(std::string const& checksum)
{
    fs::path const confirm = GetConfirmFile();
    try {
        std::int64_t const size = Check::ComputeSize(mFile);
        // An empty checksum means it is computed from the file itself.
        std::string const value = checksum.empty() ? Check::ComputeChecksum(mFile) : checksum;
        boost::property_tree::ptree tree;
        tree.put("size", std::to_string(size));
        tree.put("checksum", value);
        std::ostringstream json;
        boost::property_tree::write_json(json, tree, true);
        // Failures are only logged. Without a confirm file, a later ComputeStatus treats the file
        // as a partial download.
        ReplaceFileAtomically(confirm, json.str());
    } catch (std::exception const& e) {
        UM_LOG(install, error) << "Failed to write the confirm file " << confirm << " (" << e.what() << ")";
    }
}

std::string Installer::GetDownloadURL() const
{
    return mUrl;
}

fs::path Installer::GetFile() const
{
    return mFile;
}

fs::path Installer::GetConfirmFile() const
{
    // The extension is appended to the whole file name rather than replacing its extension.
    return fs::path(mFile.string() + kConfirmExtension);
}

std::int64_t Installer::GetStartingPosition() const
{
    return mStartingPosition;
}

UpdateStatus Installer::GetStatus() const
{
    return mStatus;
}

void Installer::SetStatus(UpdateStatus status)
{
    // The worker thread calls this to mark a run that threw as Error.
    mStatus = status;
}

double Installer::GetProgress() const
{
    return mProgress;
}

void Installer::SetSilent(bool silent)
{
    mSilent = silent;
}

void Installer::SetURLAndFile(std::string const& url, fs::path const& file)
{
    mUrl = url;
    mFile = file;
}

} // namespace Corvane::UpdateManager
