/*
 * Runs a message listener on a background thread that answers each request from a queue of
 * scripted steps and records every request it gets. The constructor points the helper socket
 * folder variable at a temporary folder, creates the listener and starts Serve on a thread that
 * routes each request to Handle. Handle and Requests share one mutex. The destructor sets the stop
 * flag, wakes any held Handle, stops the listener and joins the thread, in that order.
 */
#include "ScriptedService.h"

#include "IPCCommon.h"

namespace Corvane::Testing {

using Platform::MessageDictionary;
using Platform::MessageValue;

// mSocketFolder is declared before mSocketSetting, so its folder exists when the environment
// variable is set to its path.
ScriptedService::ScriptedService(std::string const& serviceName, std::vector<Step> script, uid_t servedUser)
    : mSocketSetting(std::make_unique<ScopedEnv>("CORVANE_UPDATER_HELPER_SOCKET_DIR", mSocketFolder.Path().c_str())),
      mListener(std::make_unique<Platform::MessageListener>(serviceName, servedUser)),
      mScript(script.begin(), script.end())
{
    mThread = std::thread([this] { mListener->Serve([this](MessageDictionary const& r) { return Handle(r); }); });
}

ScriptedService::~ScriptedService()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    // A Handle blocked in a Hold step has to return before Serve can end, so the wake-up comes
    // before Stop and join.
    mReleased.notify_all();
    mListener->Stop();
    mThread.join();
}

std::vector<ScriptedService::Request> ScriptedService::Requests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

std::optional<MessageDictionary> ScriptedService::Handle(MessageDictionary const& request)
{
    std::unique_lock<std::mutex> lock(mMutex);
    Request recorded;
    if (auto const source = request.find(IPC::kPropertySource); source != request.end()) {
        recorded.source = source->second.bytes;
    }
    if (auto const message = request.find(IPC::kPropertyMessage); message != request.end()) {
        recorded.message = message->second.bytes;
    }
    mRequests.push_back(recorded);
    Step step{Action::Reply, "ok"};
    if (!mScript.empty()) {
        step = mScript.front();
        mScript.pop_front();
    }
    switch (step.action) {
    case Action::Reply:
        return MessageDictionary{{IPC::kPropertyMessage, MessageValue::Data(step.text)}};
    case Action::Close:
        return std::nullopt;
    case Action::Hold:
        // The wait releases the mutex, so Requests stays callable while a request is held, and it
        // returns once the destructor sets mStopping.
        mReleased.wait(lock, [this] { return mStopping; });
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace Corvane::Testing
