#pragma once

#include <string>
#include <vector>

#include <juce_core/juce_core.h>

namespace Corvane::Updater {

// Reads the updater's command line (the process arguments without the program path):
//   updater --product-sku SKU [-- RELAUNCH_ARG [RELAUNCH_ARG ...]]
// Returns the SKU and appends each relaunch word, wrapped in double quotes, to
// `relaunchWords`. On a bad line prints the usage lines to standard output and ends the
// process with exit(1). Main thread only.
std::string ParseCommandLine(juce::StringArray const& parameters, std::vector<std::string>& relaunchWords);

// When `shouldRelaunch` is set and relaunch words exist, replaces the process with the
// program named by word 0 (its quotes removed), passing the words as they are; does not
// return, and ends the process with exit(1) when the exec fails. Otherwise returns.
void RelaunchIfRequested(bool shouldRelaunch, std::vector<std::string> const& relaunchWords);

} // namespace Corvane::Updater
