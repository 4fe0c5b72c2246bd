/*
 * Reads the updater's arguments: the product SKU, and the words after "--" that name a program to
 * start again. When asked, it replaces the process with that program.
 */
#include "CommandLine.h"

#include <cstdlib>
#include <iostream>

#include <unistd.h>

namespace Corvane::Updater {

namespace {

[[noreturn]] void PrintUsageAndExit()
{
    std::cout << "Usage: updater --product-sku SKU [-- RELAUNCH_ARG [RELAUNCH_ARG ...]]" << std::endl;
    std::cout << "Example: updater --product-sku myproduct -- \"/Application/Corvane/My Product.app\" myarg1 myarg2"
              << std::endl;
    std::exit(1);
}

} // namespace

std::string ParseCommandLine(juce::StringArray const& parameters, std::vector<std::string>& relaunchWords)
{
    bool afterSeparator = false;
    bool expectSku = false;
    std::string sku;
    for (juce::String const& parameter : parameters) {
        if (afterSeparator) {
            // Each word after "--" is kept wrapped in double quotes, and these quotes stay on the
            // arguments handed to execv.
            relaunchWords.push_back(parameter.quoted('"').toStdString());
        } else if (expectSku) {
            // The next word is always taken, even "--", and a later --product-sku replaces an
            // earlier one; other unmatched words are ignored.
            sku = parameter.toStdString();
            expectSku = false;
        } else if (parameter == "--product-sku") {
            expectSku = true;
        } else if (parameter == "--") {
            afterSeparator = true;
        }
    }
    // expectSku still being set means --product-sku was the last word.
    if (expectSku || sku.empty()) {
        PrintUsageAndExit();
    }
    return sku;
}

void RelaunchIfRequested(bool shouldRelaunch, std::vector<std::string> const& relaunchWords)
{
    if (!shouldRelaunch || relaunchWords.empty()) {
        return;
    }
    std::vector<std::string> words = relaunchWords;
    std::vector<char*> arguments;
    arguments.reserve(words.size() + 1);
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);

    // Only the program path loses its quotes, because execv takes it as a file name.
    std::string path = words[0];
    if (!path.empty() && path.front() == '"') {
        path.erase(0, 1);
    }
    if (!path.empty() && path.back() == '"') {
        path.pop_back();
    }
    execv(path.c_str(), arguments.data());
    // execv returns only on failure; on success, this process has already been replaced.
    std::exit(1);
}

} // namespace Corvane::Updater
