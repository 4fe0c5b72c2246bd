#pragma once

#include <string>

namespace Corvane::UpdateManager {

// A product entered the map, changed status, or (while complete) was seen by a state pass.
struct ProductChangedEvent
{
    std::string sku;
};

// A product update over a set of descriptions has ended.
struct ProductListChangedEvent
{};

// A download's progress (fraction 0..1 while running; 100.0 with complete once verified).
struct DownloadProgressEvent
{
    std::string sku;
    double progress = 0.0;
    bool complete = false;
};

} // namespace Corvane::UpdateManager
