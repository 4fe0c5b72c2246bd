#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MessageListener.h"
#include "TempDir.h"

namespace Corvane::Testing {

// A service on the real helper socket (in a temporary socket folder) that answers each
// request as its script says and records every request it received.
class ScriptedService
{
public:
    enum class Action
    {
        Reply, // answer with a "message" of `text`
        Close, // close the connection without an answer
        Hold,  // never answer while the service lives
    };
    struct Step
    {
        Action action;
        std::string text;
    };
    struct Request
    {
        std::string source;
        std::string message;
    };

    // Serves `serviceName` for `servedUser`; requests beyond the script are answered "ok".
    ScriptedService(std::string const& serviceName, std::vector<Step> script, uid_t servedUser);
    ~ScriptedService();

    std::vector<Request> Requests() const;
    unsigned RefusedPeers() const { return mListener->RefusedPeers(); }

private:
    std::optional<Platform::MessageDictionary> Handle(Platform::MessageDictionary const& request);

    TempDir mSocketFolder;
    std::unique_ptr<class ScopedEnv> mSocketSetting;
    std::unique_ptr<Platform::MessageListener> mListener;
    mutable std::mutex mMutex;
    std::condition_variable mReleased;
    bool mStopping = false;
    std::deque<Step> mScript;
    std::vector<Request> mRequests;
    std::thread mThread;
};

} // namespace Corvane::Testing
