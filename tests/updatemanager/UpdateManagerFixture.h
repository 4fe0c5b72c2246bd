#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "TempDir.h"
#include "TestHttpServer.h"
#include "UpdateManager.h"

namespace Corvane::Testing {

// Everything a listener of the update manager heard, in order: "changed:<sku>",
// "list", "progress:<sku>:<value>:<complete>".
class EventRecorder : public IEventListener<UpdateManager::ProductChangedEvent>,
                      public IEventListener<UpdateManager::ProductListChangedEvent>,
                      public IEventListener<UpdateManager::DownloadProgressEvent>
{
public:
    void notify(UpdateManager::ProductChangedEvent const& event) override { mEvents.push_back("changed:" + event.sku); }
    void notify(UpdateManager::ProductListChangedEvent const&) override { mEvents.push_back("list"); }
    void notify(UpdateManager::DownloadProgressEvent const& event) override
    {
        if (!event.complete) {
            ++mProgressEvents;
            return; // their number depends on timing; counted apart
        }
        mEvents.push_back("progress:" + event.sku + ":" + std::to_string(event.progress) + ":complete");
    }
    void Listen(UpdateManager::UpdateManager& manager)
    {
        manager.AddListener(static_cast<IEventListener<UpdateManager::ProductChangedEvent>*>(this));
        manager.AddListener(static_cast<IEventListener<UpdateManager::ProductListChangedEvent>*>(this));
        manager.AddListener(static_cast<IEventListener<UpdateManager::DownloadProgressEvent>*>(this));
    }
    std::vector<std::string> mEvents;
    int mProgressEvents = 0;
};

// A resource server and installer host on 127.0.0.1: answers
// /api/resources/soft/<sku>/mac/latest with the release set for that SKU, and serves
// installer files by path with Range support (optionally slowly).
class ReleaseServer
{
public:
    struct Release
    {
        std::string name = "Sample Product";
        std::string version = "2.0";
        std::string path = "/files/Sample.dmg"; // where the installer is served
        std::string content;                    // the installer's bytes
        std::string checksum;                   // empty: the MD5 of content
        std::string minOs;
        std::string maxOs;
    };

    ReleaseServer();
    void SetRelease(std::string const& sku, Release release);
    // Pause after each 8 KiB written for installer files: a slow server.
    void SetInstallerPause(std::chrono::milliseconds pause);
    std::string BaseUrl() const { return mServer->Url(""); }
    std::string InstallerUrl(std::string const& path) const { return mServer->Url(path); }
    std::vector<RecordedRequest> Requests() const { return mServer->Requests(); }

private:
    struct Shared
    {
        std::mutex mutex;
        std::map<std::string, Release> releases;  // by SKU
        std::map<std::string, std::string> files; // by path; kept when a release changes
        std::chrono::milliseconds pause{0};
    };
    std::shared_ptr<Shared> mShared = std::make_shared<Shared>();
    std::unique_ptr<TestHttpServer> mServer;
};

// Calls ProcessState and ProcessCompletedInstallers every 10 ms, as the window does every
// 50 ms, until `done` holds or `timeout` passes. Returns whether `done` held.
bool PollUntil(UpdateManager::UpdateManager& manager, std::function<bool()> const& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

std::string Md5(std::string const& content);

} // namespace Corvane::Testing
