// The updater program: JUCE's application main, then the product's relaunch or the end
// of the log engine.
#include "CLog.h"
#include "CSingleton.h"
#include "CommandLine.h"
#include "UpdaterApp.h"

namespace Corvane {

namespace {

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new Updater::JUCEUpdaterApplication();
}

} // namespace

} // namespace Corvane

int main(int argc, char* argv[])
{
    using Corvane::Updater::JUCEUpdaterApplication;

    juce::JUCEApplicationBase::createInstance = &Corvane::juce_CreateApplication;
    juce::JUCEApplicationBase::main(argc, const_cast<char const**>(argv));

    Corvane::Updater::RelaunchIfRequested(JUCEUpdaterApplication::sShouldRelaunch,
                                          JUCEUpdaterApplication::sRelaunchCommandLine);

    // The log engine's writer thread must end, its last records written, before the
    // process's statics go away.
    Corvane::CSingleton<Corvane::CLog>::getInstance();
    Corvane::CSingleton<Corvane::CLog>::destroyInstance();
    return 0;
}
