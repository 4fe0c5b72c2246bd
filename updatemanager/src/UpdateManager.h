#pragma once

#include <map>
#include <set>
#include <string>

#include <boost/filesystem/path.hpp>

#include "ProductDescription.h"
#include "ProductModel.h"
#include "Scanner.h"
#include "UpdateManagerEvent.h"
#include "UpdateStatus.h"
#include "eventsystem.h"

namespace Corvane::UpdateManager {

// The core of the updater: one ProductModel per SKU, filled from the local scanner and
// the resource server, moved through its update statuses by polling.
//
// Threads: every operation runs on the caller's thread (the GUI thread) and takes no
// lock; events are raised synchronously on it. The product queries block on HTTP. The
// download workers and the install thread write only the atomics the state pass reads.
class UpdateManager : public EventSource<ProductListChangedEvent>,
                      public EventSource<ProductChangedEvent>,
                      public EventSource<DownloadProgressEvent>
{
public:
    using Descriptions = std::map<std::string, ProductDescription>;
    using LocalVersions = std::map<std::string, std::string>;
    using ProductMap = std::map<std::string, ProductModel>;

    // Loads the scanner definitions, then opens the log file. Throws
    // boost::filesystem::filesystem_error when the log folder cannot be created.
    UpdateManager(std::string const& scannerDefinitionFile, std::string const& resourceServer);
    // Ends the install thread first, then every download.
    ~UpdateManager() override;
    UpdateManager(UpdateManager const&) = delete;
    UpdateManager& operator=(UpdateManager const&) = delete;

    using EventSource<ProductListChangedEvent>::AddListener;
    using EventSource<ProductChangedEvent>::AddListener;
    using EventSource<DownloadProgressEvent>::AddListener;
    using EventSource<ProductListChangedEvent>::RemoveListener;
    using EventSource<ProductChangedEvent>::RemoveListener;
    using EventSource<DownloadProgressEvent>::RemoveListener;

    // Product information: scan, query the resource server, compute statuses.
    void Create(std::string const& sku, std::string const& localVersion);
    void Create();
    void Update(std::string const& sku);
    void Update();
    void Update(Descriptions descriptions);
    void SetAdditionalProducts(std::set<std::string> const& skus);
    void SetOnlineMode(bool online);
    Descriptions ProcessProductInfo(LocalVersions const& localVersions);
    void LogData() const;
    // The installer file for `url` in the downloads folder; an empty path when the URL's
    // last segment names no file ("", "." or "..").
    boost::filesystem::path GetOutputFileFromUrl(std::string const& url) const;

    // State processing and control (GUI thread polling).
    void ProcessState();
    void ProcessCompletedInstallers();
    bool LaunchDownload(std::string const& sku, bool force);
    void LaunchDownload();
    bool StopDownload(std::string const& sku, bool wait);
    bool CancelDownload(std::string const& sku);
    bool IsDownloading(std::string const& sku) const;
    bool LaunchInstall(std::string const& sku, bool silent);

    // Throws std::out_of_range when the SKU is not in the map.
    ProductModel const& GetProduct(std::string const& sku) const;
    // The product at `index` in SKU order; 0 <= index < Count().
    ProductModel const& Product(int index) const;
    int Count() const;
    ProductMap const& Products() const;

private:
    // Hands the product's download order to its engine and sets status 3; false (status
    // 5, with an error record) when the installer URL names no file.
    bool StartProductDownload(ProductModel& product);
    void ProcessDownloadState(ProductModel& product, std::string const& sku);

    Scanner mScanner;
    std::string mResourceServer;
    ProductMap mProducts;
    std::set<std::string> mAdditionalProducts;
    bool mOnlineMode = true;
    // Products whose installer has been handed to the install thread and not yet
    // collected: the thread still uses their installer, so they must stay in the map.
    std::set<std::string> mInstallsInFlight;
};

} // namespace Corvane::UpdateManager
