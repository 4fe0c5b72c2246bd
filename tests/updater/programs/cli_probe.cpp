// Runs the updater's command-line parse on its own arguments, as the application does.
//   cli_probe parse ARGS...      prints "SKU=<sku>" and one "WORD=<word>" per relaunch word
//   cli_probe relaunch ARGS...   parses, then relaunches as after a completed install
//   cli_probe norelaunch ARGS... parses, then relaunches as after an update without install
#include <iostream>
#include <string>

#include "CommandLine.h"

int main(int argc, char** argv)
{
    std::string const mode = argc > 1 ? argv[1] : "";
    juce::StringArray parameters;
    for (int i = 2; i < argc; ++i) {
        parameters.add(juce::String::fromUTF8(argv[i]));
    }
    std::vector<std::string> words;
    std::string const sku = Corvane::Updater::ParseCommandLine(parameters, words);
    std::cout << "SKU=" << sku << "\n";
    for (std::string const& word : words) {
        std::cout << "WORD=" << word << "\n";
    }
    std::cout.flush();
    if (mode == "relaunch" || mode == "norelaunch") {
        Corvane::Updater::RelaunchIfRequested(mode == "relaunch", words);
        std::cout << "returned\n";
    }
    return 0;
}
