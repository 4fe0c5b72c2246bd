/*
 * Builds a product record with its own named download engine, and assigns records so that both
 * share one engine.
 */
#include "ProductModel.h"

namespace Corvane::UpdateManager {

ProductModel::ProductModel(ProductDescription const& productDescription)
    : description(productDescription), downloader(std::make_shared<DownloaderBackgrounder>(productDescription.mName))
{}

ProductModel& ProductModel::operator=(ProductModel const& other)
{
    if (this != &other) {
        description = other.description;
        installer = other.installer;
        // The engine is shared, not copied.
        downloader = other.downloader;
    }
    return *this;
}

} // namespace Corvane::UpdateManager
