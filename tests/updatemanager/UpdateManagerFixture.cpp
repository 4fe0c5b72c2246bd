/*
 * Fakes the product release service for update manager tests. A ReleaseServer on a TestHttpServer
 * answers resource queries per SKU with a JSON description built from a Release, and serves the
 * installer bytes at the release's path with an optional pause between writes. The release table,
 * file table and pause sit in a shared structure guarded by one mutex, so tests may change them
 * while the server's threads answer. PollUntil drives the manager's processing from the test
 * thread until a condition holds.
 */
#include "UpdateManagerFixture.h"

#include <sstream>
#include <thread>

#include <Poco/MD5Engine.h>
#include <boost/property_tree/json_parser.hpp>

namespace Corvane::Testing {

std::string Md5(std::string const& content)
{
    Poco::MD5Engine engine;
    engine.update(content);
    // Returns the digest as a lowercase hex string.
    return Poco::DigestEngine::digestToHex(engine.digest());
}

namespace {

std::string ResourceAnswer(std::string const& sku, ReleaseServer::Release const& release, std::string const& url)
{
    boost::property_tree::ptree product;
    product.put("product_sku", sku);
    product.put("name", release.name);
    product.put("version", release.version);
    product.put("permalink", url);
    product.put("resources_site_link", "http://corvane.example/product");
    product.put("size", release.content.size());
    // A non-empty checksum is sent as given; otherwise the MD5 of the content is sent.
    product.put("checksum", release.checksum.empty() ? Md5(release.content) : release.checksum);
    if (!release.minOs.empty()) {
        product.put("platform_min_version", release.minOs);
    }
    if (!release.maxOs.empty()) {
        product.put("platform_max_version", release.maxOs);
    }
    boost::property_tree::ptree list;
    list.push_back(std::make_pair("", product));
    boost::property_tree::ptree answer;
    answer.put("total", 1);
    answer.add_child("resources", list);
    std::ostringstream out;
    // write_json writes every value as a JSON string, so size and total appear quoted.
    boost::property_tree::write_json(out, answer);
    return out.str();
}

} // namespace

ReleaseServer::ReleaseServer()
{
    std::shared_ptr<Shared> shared = mShared;
    // The installer URL must name this server, which is known only once it listens;
    // the handler reads it through this pointer.
    auto base = std::make_shared<std::string>();
    mServer = std::make_unique<TestHttpServer>(
        [shared, base](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
            std::string const uri = request.getURI();
            std::string const prefix = "/api/resources/soft/";
            std::unique_lock<std::mutex> lock(shared->mutex);
            if (uri.compare(0, prefix.size(), prefix) == 0) {
                // The SKU is the segment after the prefix up to the next slash or the end;
                // /api/resources/soft/abc/x gives abc.
                std::string const sku = uri.substr(prefix.size(), uri.find('/', prefix.size()) - prefix.size());
                auto const found = shared->releases.find(sku);
                if (found == shared->releases.end()) {
                    // The lock is released before any answer is sent, so a slow client or a pause
                    // never blocks the test's setters.
                    lock.unlock();
                    Answer(404, "not found")(request, response);
                    return;
                }
                std::string const body = ResourceAnswer(sku, found->second, *base + found->second.path);
                lock.unlock();
                Answer(200, body, {{"Content-Type", "application/json"}})(request, response);
                return;
            }
            auto const file = shared->files.find(uri);
            if (file != shared->files.end()) {
                ContentOptions options;
                options.writeSize = 8192;
                options.pause = shared->pause;
                // The content is copied under the lock because SetRelease may replace the map
                // entry while it is being sent.
                std::string const content = file->second;
                lock.unlock();
                ServeContent(content, options)(request, response);
                return;
            }
            lock.unlock();
            Answer(404, "not found")(request, response);
        });
    *base = mServer->Url("");
}

void ReleaseServer::SetRelease(std::string const& sku, Release release)
{
    std::lock_guard<std::mutex> lock(mShared->mutex);
    // The file entry is taken before release is moved into the table.
    mShared->files[release.path] = release.content;
    mShared->releases[sku] = std::move(release);
}

void ReleaseServer::SetInstallerPause(std::chrono::milliseconds pause)
{
    std::lock_guard<std::mutex> lock(mShared->mutex);
    mShared->pause = pause;
}

bool PollUntil(UpdateManager::UpdateManager& manager, std::function<bool()> const& done,
               std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each pass runs both processing steps before checking done, then waits 10 ms; a zero
        // timeout returns false without processing.
        manager.ProcessState();
        manager.ProcessCompletedInstallers();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace Corvane::Testing
