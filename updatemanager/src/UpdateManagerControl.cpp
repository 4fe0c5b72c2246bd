// State processing and download/install control of the update manager.
#include "UpdateManager.h"

#include <exception>

#include <boost/filesystem/operations.hpp>

#include "CSingleton.h"
#include "InstallThread.h"
#include "UpdateManagerLog.h"

namespace Corvane::UpdateManager {

namespace {

// Deletes `file` unless it is a folder; a missing file is no error. Throws
// boost::filesystem::filesystem_error when an existing file cannot be deleted.
void RemoveDownloadedFile(boost::filesystem::path const& file)
{
    // symlink_status does not follow links, so a link to a folder is removed as a link while a
    // real folder is kept; a missing path is no folder, and remove then returns false without
    // throwing.
    if (file.empty() || boost::filesystem::is_directory(boost::filesystem::symlink_status(file))) {
        return;
    }
    boost::filesystem::remove(file);
}

} // namespace

void UpdateManager::ProcessState()
{
    // Each pass moves every product at most one step, and the change event follows the switch.
    for (auto& [sku, product] : mProducts) {
        UpdateStatus const old = product.installer.GetStatus();
        // Statuses ordered after Error, and OsNotSupported, are never advanced here.
        if (static_cast<unsigned int>(old) > Error || old == OsNotSupported) {
            continue;
        }
        switch (old) {
        case DownloadInProgress: {
            // Engine states above 5 are left alone; continue also skips the change check.
            if (!product.downloader || product.downloader->GetStatus() > 5) {
                continue;
            }
            ProcessDownloadState(product, sku);
            break;
        }
        case DownloadPaused:
        case InstallerAvailable:
            product.installer.ComputeStatus(product.description.mLocalVersion, product.description.mVersion);
            break;
        case InstallerStart:
            // Recorded as in flight before the install starts, so an Update() pass meanwhile keeps
            // this entry and its installer in the map.
            product.installer.SetStatus(InstallInProgress);
            mInstallsInFlight.insert(sku);
            product.installer.StartInstall();
            break;
        case InstallComplete:
            // Raised on every pass while the product stays complete.
            EventSource<ProductChangedEvent>::NotifyListeners(ProductChangedEvent{sku});
            break;
        default:
            break;
        }
        UpdateStatus const now = product.installer.GetStatus();
        if (now != old) {
            UM_LOG(app, info) << "State for product " << product.description.mName
                              << " (sku=" << product.description.mSku << ")"
                              << " switch from " << ToString(old) << " to " << ToString(now);
            EventSource<ProductChangedEvent>::NotifyListeners(ProductChangedEvent{sku});
        }
    }
}

void UpdateManager::ProcessDownloadState(ProductModel& product, std::string const& sku)
{
    DownloaderBackgrounder& downloader = *product.downloader;
    // Engine state 1 reports progress, 2 and 3 become DownloadPaused, 4 confirms the file and
    // makes the installer available, and 5 fails the download; any other state changes nothing.
    switch (downloader.GetStatus()) {
    case 1:
        EventSource<DownloadProgressEvent>::NotifyListeners(
            DownloadProgressEvent{sku, downloader.GetProgress(), false});
        break;
    case 2:
    case 3:
        product.installer.SetStatus(DownloadPaused);
        break;
    case 4:
        // The worker's computed checksum reaches the installer before the status says it can run.
        product.installer.ConfirmDownload(downloader.GetComputedChecksum());
        product.installer.SetStatus(InstallerAvailable);
        EventSource<DownloadProgressEvent>::NotifyListeners(DownloadProgressEvent{sku, 100.0, true});
        // Update(sku) only inserts or changes map entries and never erases them, so ProcessState's
        // loop and this reference stay valid; the status it recomputes is what the caller's change
        // check sees.
        if (product.description.mPermalink != product.installer.GetDownloadURL()) {
            // A newer description arrived while the download ran.
            Update(sku);
        }
        break;
    case 5:
        product.installer.SetStatus(DownloadFailed);
        break;
    default:
        break;
    }
}

void UpdateManager::ProcessCompletedInstallers()
{
    InstallThread* installThread = CSingleton<InstallThread>::getInstance();
    // At most one finished installer is collected per call.
    if (!installThread->HasOutputCommand()) {
        return;
    }
    Installer* finished = installThread->PopOutputCommand();
    if (finished == nullptr) {
        return;
    }
    boost::filesystem::path const file = finished->GetFile();
    for (auto& [sku, product] : mProducts) {
        // Matched by file path, not SKU; the first product in SKU order with that file wins.
        if (product.installer.GetFile() == file) {
            // Once it is out of the in-flight set, the next Update() may drop the product if it
            // has no description.
            mInstallsInFlight.erase(sku);
            UM_LOG(install, info) << "Installation of " << product.description.mName << " (" << file << ")"
                                  << " complete with status " << ToString(finished->GetStatus());
            std::string const productSku = sku;
            EventSource<ProductChangedEvent>::NotifyListeners(ProductChangedEvent{productSku});
            // Rescans this SKU so the status is recomputed from the new local version.
            Update(productSku);
            return;
        }
    }
    UM_LOG(install, error) << "Could not find product information for " << file << " to process completed installer";
}

bool UpdateManager::StartProductDownload(ProductModel& product)
{
    // An empty file comes from GetOutputFileFromUrl when the URL's last segment is empty, "." or
    // "..".
    if (product.installer.GetFile().empty() || !product.downloader) {
        UM_LOG(download, error) << "Could not launch download for " << product.description.mName << " ("
                                << product.description.mSku << "): the installer URL names no file";
        product.installer.SetStatus(DownloadFailed);
        return false;
    }
    DownloaderBackgrounder::Data data;
    data.mUrl = product.installer.GetDownloadURL();
    data.mFile = product.installer.GetFile().string();
    data.mChecksum = product.description.mChecksum;
    data.mSize = static_cast<std::int64_t>(product.description.mSize);
    // The installer supplies the offset the engine starts from.
    data.mStartingPosition = product.installer.GetStartingPosition();
    product.downloader->StartDownload(data);
    // ProcessState follows the engine's state from here on.
    product.installer.SetStatus(DownloadInProgress);
    return true;
}

bool UpdateManager::LaunchDownload(std::string const& sku, bool force)
{
    auto const found = mProducts.find(sku);
    if (found == mProducts.end()) {
        UM_LOG(download, error) << "Could not find product info for " << sku << " while launching download";
        return false;
    }
    ProductModel& product = found->second;
    UpdateStatus status = product.installer.GetStatus();
    // A failed download, or any forced one, is first cancelled: the worker is stopped, both files
    // are deleted and the status is recomputed.
    if (status == DownloadFailed || force) {
        CancelDownload(sku);
        status = product.installer.GetStatus();
    }
    // With force, the check is skipped, so the download starts from whatever status the recompute
    // left.
    if (!force && status != UpdateNeeded && status != DownloadPaused && status != DownloadFailed) {
        UM_LOG(download, warning) << "Attempt to launch download for " << product.description.mName << " ("
                                  << product.description.mSku << ") but status is " << ToString(status);
        return false;
    }
    UM_LOG(download, info) << "Launch download for " << product.description.mName << " (" << product.description.mSku
                           << ")";
    return StartProductDownload(product);
}

void UpdateManager::LaunchDownload()
{
    for (auto& [sku, product] : mProducts) {
        UpdateStatus const status = product.installer.GetStatus();
        if (status == UpdateNeeded || status == DownloadPaused) {
            // On a false return, the product is left DownloadFailed.
            StartProductDownload(product);
        } else if (status == InstallerAvailable) {
            // Only marked; the next ProcessState starts the install.
            product.installer.SetStatus(InstallerStart);
        }
    }
}

bool UpdateManager::StopDownload(std::string const& sku, bool wait)
{
    auto const found = mProducts.find(sku);
    if (found == mProducts.end()) {
        UM_LOG(download, error) << "Could not find product info for " << sku << " while stopping download";
        return false;
    }
    ProductModel& product = found->second;
    UM_LOG(download, info) << "Stop download for " << product.description.mName << " (" << product.description.mSku
                           << ")";
    if (product.downloader) {
        // Installer status is unchanged here; ProcessState later turns engine state 2 or 3 into
        // DownloadPaused.
        product.downloader->StopDownload(wait);
    }
    // True whenever the SKU exists, with or without an engine.
    return true;
}

bool UpdateManager::CancelDownload(std::string const& sku)
{
    if (!StopDownload(sku, true)) {
        return false;
    }
    // Cannot miss: StopDownload already returned false for an unknown SKU.
    ProductModel& product = mProducts.find(sku)->second;
    try {
        RemoveDownloadedFile(product.installer.GetFile());
        RemoveDownloadedFile(product.installer.GetConfirmFile());
        product.installer.ComputeStatus(product.description.mLocalVersion, product.description.mVersion);
    } catch (std::exception const&) {
        return false;
    }
    return true;
}

bool UpdateManager::IsDownloading(std::string const& sku) const
{
    auto const found = mProducts.find(sku);
    // Only engine state 1, the one ProcessDownloadState reports progress for, counts.
    return found != mProducts.end() && found->second.downloader && found->second.downloader->GetStatus() == 1;
}

bool UpdateManager::LaunchInstall(std::string const& sku, bool silent)
{
    auto const found = mProducts.find(sku);
    if (found == mProducts.end()) {
        UM_LOG(download, error) << "Could not find product info for " << sku << " while launching install";
        return false;
    }
    ProductModel& product = found->second;
    if (product.installer.GetStatus() != InstallerAvailable) {
        UM_LOG(download, warning) << "Attempt to launch installer for " << product.description.mName << " ("
                                  << product.description.mSku << ") but installer is not available.";
        return false;
    }
    // Only marks the installer; the next ProcessState sets InstallInProgress and calls
    // StartInstall.
    product.installer.SetSilent(silent);
    product.installer.SetStatus(InstallerStart);
    return true;
}

} // namespace Corvane::UpdateManager
