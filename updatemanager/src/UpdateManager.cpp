/*
 * Fills and refreshes the product map. Local versions from the scanner, plus additional SKUs
 * marked not_installed, go through ProcessProductInfo, which gives every SKU a blank description
 * and, online, replaces it with the resource server's latest one. Update(Descriptions) then adds a
 * ProductModel for each new SKU or refreshes an existing one, and recomputes its installer status.
 * The other Create and Update overloads feed that same path, and only the no-argument Update
 * removes products. The constructor opens the log, and the destructor ends the install thread
 * before the members go.
 */
#include "UpdateManager.h"

#include <exception>

#include <boost/property_tree/ptree.hpp>

#include "CSingleton.h"
#include "CTiming.h"
#include "HttpResourceClient.h"
#include "InstallThread.h"
#include "ProductResources.h"
#include "UpdateManagerLog.h"
#include "location.h"

namespace Corvane::UpdateManager {

namespace {

// Local version given to additional products the scanner did not find, so they still enter the map
// and get a status.
constexpr char const* kNotInstalled = "not_installed";

} // namespace

UpdateManager::UpdateManager(std::string const& scannerDefinitionFile, std::string const& resourceServer)
    : mScanner(scannerDefinitionFile), mResourceServer(resourceServer)
{
    // Runs after mScanner is built, and throws when the log folder cannot be created.
    Log::InitLog();
    UM_LOG(app, info) << "Initialize UpdateManager";
}

UpdateManager::~UpdateManager()
{
    UM_LOG(app, info) << "Terminate UpdateManager";
    // The install thread may still hold installers of our products: end it before
    // the products go away.
    CSingleton<InstallThread>::getInstance();
    CSingleton<InstallThread>::destroyInstance();
}

void UpdateManager::Create(std::string const& sku, std::string const& localVersion)
{
    // Uses the given local version without scanning and skips the removal pass, so products
    // already in the map stay.
    Update(ProcessProductInfo(LocalVersions{{sku, localVersion}}));
}

void UpdateManager::Create()
{
    Update();
}

void UpdateManager::Update(std::string const& sku)
{
    // An empty first member is taken as "not found"; the second member is the local version.
    std::pair<std::string, std::string> const found = mScanner.Scan(sku);
    LocalVersions localVersions;
    if (!found.first.empty()) {
        localVersions[found.first] = found.second;
    } else if (mAdditionalProducts.count(sku) != 0) {
        localVersions[sku] = kNotInstalled;
    }
    // When the SKU is neither found nor additional, the map is empty, so no product changes, but
    // the pass still logs and raises ProductListChangedEvent.
    Update(ProcessProductInfo(localVersions));
}

void UpdateManager::Update()
{
    UM_LOG(app, info) << "Create update manager data";
    LocalVersions localVersions = mScanner.Scan();
    for (std::string const& sku : mAdditionalProducts) {
        // emplace keeps a scanned local version when an additional SKU is also installed.
        localVersions.emplace(sku, kNotInstalled);
    }
    // Offline, this still returns an entry for every SKU, so going offline removes no scanned
    // product.
    Descriptions descriptions = ProcessProductInfo(localVersions);
    for (auto it = mProducts.begin(); it != mProducts.end();) {
        // A product whose installer the install thread still holds stays until its
        // install has been collected.
        if (descriptions.count(it->first) == 0 && mInstallsInFlight.count(it->first) == 0) {
            it = mProducts.erase(it);
        } else {
            ++it;
        }
    }
    Update(std::move(descriptions));
}

void UpdateManager::Update(Descriptions descriptions)
{
    for (auto const& entry : descriptions) {
        // The key is taken from the description's mSku; after a server query, that is the SKU the
        // factory wrote.
        ProductDescription const description = entry.second;
        std::string const key = description.mSku;
        CTiming timing("Compute status " + key, true);

        auto found = mProducts.find(key);
        if (found == mProducts.end()) {
            ProductModel model(description);
            // Built with status Unknown plus both versions; the check below reads whatever status
            // the new installer then reports.
            model.installer = Installer(description.mPermalink, GetOutputFileFromUrl(description.mPermalink), Unknown,
                                        description.mLocalVersion, description.mVersion);
            if (model.installer.GetStatus() == UpdateNeeded && !description.IsOsSupported()) {
                model.installer.SetStatus(OsNotSupported);
            }
            // Assignment shares the model's download engine with the map entry, so the local model
            // going out of scope does not end it.
            mProducts[key] = model;
            EventSource<ProductChangedEvent>::NotifyListeners(ProductChangedEvent{key});
            continue;
        }

        ProductModel& product = found->second;
        product.description = description;
        UpdateStatus const status = product.installer.GetStatus();
        // While the file is being written or run, the URL and file are kept. A download that ends
        // with a different permalink re-runs Update(sku) from ProcessDownloadState to switch them.
        bool const fileInUse = status == DownloadInProgress || status == DownloadPaused || status == InstallerStart
                               || status == InstallInProgress;
        if (product.installer.GetDownloadURL() != description.mPermalink && !fileInUse) {
            product.installer.SetURLAndFile(description.mPermalink, GetOutputFileFromUrl(description.mPermalink));
        }
        // Recomputed on every pass from the refreshed versions; OsNotSupported then overrides
        // UpdateNeeded, as for new products.
        product.installer.ComputeStatus(product.description.mLocalVersion, product.description.mVersion);
        if (product.installer.GetStatus() == UpdateNeeded && !description.IsOsSupported()) {
            product.installer.SetStatus(OsNotSupported);
        }
    }
    LogData();
    // Raised once per call, even when descriptions was empty.
    EventSource<ProductListChangedEvent>::NotifyListeners(ProductListChangedEvent{});
}

void UpdateManager::SetAdditionalProducts(std::set<std::string> const& skus)
{
    // Takes effect at the next Update call only.
    if (&skus != &mAdditionalProducts) {
        mAdditionalProducts = skus;
    }
}

void UpdateManager::SetOnlineMode(bool online)
{
    // Offline, ProcessProductInfo returns blank descriptions holding only SKU and local version.
    mOnlineMode = online;
}

UpdateManager::Descriptions UpdateManager::ProcessProductInfo(LocalVersions const& localVersions)
{
    CTiming timing("ProcessProductInfo", true);
    UM_LOG(resources, info) << "Getting descriptions for all products";

    Descriptions result;
    for (auto const& [sku, local] : localVersions) {
        // Every SKU starts with a blank description, so a server failure for one product still
        // leaves it in the result with its local version.
        ProductDescription blank;
        blank.mSku = sku;
        blank.mLocalVersion = local;
        result.emplace(sku, blank);
    }
    if (!mOnlineMode) {
        return result;
    }

    HttpResourceClient client;
    for (auto const& [sku, local] : localVersions) {
        // One request per SKU for the latest mac resources.
        std::string const url = mResourceServer + ProductResources::CreatePath(sku, "mac", "latest");
        boost::property_tree::ptree tree;
        bool received = false;
        try {
            received = client.Get(url, tree, std::function<void(double)>());
        } catch (std::exception const& e) {
            // A SKU or server address that makes no valid URL fails this product only.
            UM_LOG(resources, warning) << "Could not get product information for " << sku << ": invalid resource URL ("
                                       << e.what() << ")";
            continue;
        }
        if (received) {
            ProductResources resources(tree);
            if (!resources.IsValidResources()) {
                UM_LOG(resources, warning)
                    << "Could not get product information for " << sku << ": invalid resource data";
                continue;
            }
            ProductDescription description;
            ProductDescriptionFactory factory;
            if (factory.Create(sku, local, resources.GetProductProperties(), description)) {
                // Keyed by the SKU the factory wrote, which replaces the blank entry when it
                // equals sku.
                result[description.mSku] = description;
            } else {
                UM_LOG(resources, warning)
                    << "Could not get product information for " << sku << ": invalid description data";
            }
        } else if (client.GetResult() == 4) {
            UM_LOG(resources, error) << "Could not connect to resources server.";
            // A client result of 4 is logged as a lost connection and ends the loop, so this and
            // all later SKUs keep their blank descriptions.
            break;
        } else {
            UM_LOG(resources, warning) << "Could not get product information for " << sku
                                       << ": invalid response (no response or invalid json format)";
        }
    }
    return result;
}

void UpdateManager::LogData() const
{
    UM_LOG(app, info) << "Local computed data:";
    for (auto const& [sku, product] : mProducts) {
        ProductDescription const& description = product.description;
        Installer const& installer = product.installer;
        UM_LOG(app, info) << "  " << description.mName;
        UM_LOG(app, info) << "\tURL:            " << description.mPermalink;
        UM_LOG(app, info) << "\tLatest Version: " << description.mVersion;
        UM_LOG(app, info) << "\tSKU:            " << description.mSku;
        UM_LOG(app, info) << "\tInstaller URL:           " << installer.GetDownloadURL();
        UM_LOG(app, info) << "\tInstaller file:          " << installer.GetFile();
        UM_LOG(app, info) << "\tInstaller status:        " << ToString(installer.GetStatus());
        UM_LOG(app, info) << "\tLocal version: " << description.mLocalVersion;
    }
}

boost::filesystem::path UpdateManager::GetOutputFileFromUrl(std::string const& url) const
{
    std::string directory;
    GetLocation(kLocationDownloads, directory);
    std::string::size_type const slash = url.rfind('/');
    // Example: "a/b/setup.dmg" gives downloads/setup.dmg; a URL with no slash is used whole as the
    // name.
    std::string const name = slash == std::string::npos ? url : url.substr(slash + 1);
    // The installer file must be a file inside the downloads folder: a name that would
    // make it the folder itself, or its parent, names no installer file.
    if (name.empty() || name == "." || name == "..") {
        return boost::filesystem::path();
    }
    return boost::filesystem::path(directory) / name;
}

UpdateManager::ProductMap const& UpdateManager::Products() const
{
    return mProducts;
}

int UpdateManager::Count() const
{
    return static_cast<int>(mProducts.size());
}

ProductModel const& UpdateManager::GetProduct(std::string const& sku) const
{
    auto const found = mProducts.find(sku);
    if (found == mProducts.end()) {
        // Same message std::map::at would give.
        throw std::out_of_range("map::at:  key not found");
    }
    return found->second;
}

ProductModel const& UpdateManager::Product(int index) const
{
    // std::next walks index entries from the first, so the order is SKU order and the cost grows
    // with index.
    return std::next(mProducts.begin(), index)->second;
}

} // namespace Corvane::UpdateManager
