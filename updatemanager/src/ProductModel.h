#pragma once

#include <memory>

#include "Downloader.h"
#include "Installer.h"
#include "ProductDescription.h"

namespace Corvane::UpdateManager {

// What the update manager holds for one product. The installer inside a map entry is
// the object the install thread works on, so an entry never moves while it is in the map.
struct ProductModel
{
    ProductDescription description;
    Installer installer;
    // Shared between copies of the record; the last holder stops its download and ends
    // its worker thread.
    std::shared_ptr<DownloaderBackgrounder> downloader;

    // Empty description, default installer (status Error), no downloader.
    ProductModel() = default;
    // Copies the description and creates a download engine named after the product.
    explicit ProductModel(ProductDescription const& productDescription);
    ProductModel(ProductModel const& other) = default;
    // Copies description and installer fields and shares the other record's downloader.
    ProductModel& operator=(ProductModel const& other);
};

} // namespace Corvane::UpdateManager
