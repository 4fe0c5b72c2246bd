/*
 * Implements the message client over a MessageChannel: requests go out as CreateMessage
 * dictionaries, and each reply arrives on the channel's thread into a promise whose future
 * ReceiveReply waits on. A valid future marks the one pending request, and while it exists Send
 * and AsyncSendWithReply refuse with OperationInProgress. Channel events clear an atomic connected
 * flag, and the next send then replaces the channel through ReconnectIfNeeded. The destructor
 * cancels, drains any pending reply and destroys the channel before the Implementation its
 * handlers point to.
 */
#include "IPCClient.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "IPCCommon.h"
#include "MessageChannel.h"

namespace Corvane::IPC {

using Platform::MessageChannel;

class IPCClient::Implementation
{
public:
    Implementation(unsigned int timeoutMs, bool privileged) : mTimeoutMs(timeoutMs), mPrivileged(privileged) {}

    // On the connection's thread, once per request awaiting a reply.
    void HandleReply(MessageChannel::Reply const& reply)
    {
        // Stays UnknownError for an error other than invalid or interrupted, such as
        // TerminationImminent.
        IPCErrorCode code(UnknownError, "");
        if (auto const* dictionary = std::get_if<Platform::MessageDictionary>(&reply)) {
            auto const message = dictionary->find(kPropertyMessage);
            // A reply without a data "message" is still ok; mReply then stays empty, as
            // AsyncSendWithReply cleared it.
            if (message != dictionary->end() && message->second.type == Platform::MessageValue::Type::Data) {
                mReply = message->second.bytes;
            }
            code = IPCErrorCode::ok;
        } else {
            MessageChannel::Error const error = std::get<MessageChannel::Error>(reply);
            if (error == MessageChannel::Error::ConnectionInvalid
                || error == MessageChannel::Error::ConnectionInterrupted) {
                code = IPCErrorCode(ConnectionFailed, "");
            }
        }
        // Wakes the user thread blocked in ReceiveReply or in a drain.
        mPromise.set_value(code);
    }

    // On the connection's thread.
    void HandleEvent(MessageChannel::Error error)
    {
        switch (error) {
        case MessageChannel::Error::ConnectionInterrupted:
            break;
        case MessageChannel::Error::TerminationImminent:
            // The channel then reports ConnectionInvalid, which reaches the default branch below.
            mConnection->Cancel();
            break;
        default:
            // ConnectionInvalid is final for a channel, so the flag makes the next send build a
            // new one.
            mConnected.store(false);
            break;
        }
    }

    // Valid from AsyncSendWithReply until the value is taken with get().
    bool ReplyPending() const { return mFuture.valid(); }

    std::unique_ptr<MessageChannel> mConnection;
    std::atomic<bool> mConnected{false};
    std::future<IPCErrorCode> mFuture;
    std::promise<IPCErrorCode> mPromise;
    std::string mReply;
    unsigned int mTimeoutMs;
    bool mPrivileged;
};

IPCClient::IPCClient(std::string clientName, std::string serviceName, unsigned int timeoutMs, bool privileged)
    : IMessageClient(std::move(clientName), std::move(serviceName)),
      mImpl(std::make_unique<Implementation>(timeoutMs, privileged))
{
    ReconnectIfNeeded();
}

IPCClient::~IPCClient()
{
    if (mImpl->mConnected.load()) {
        mImpl->mConnection->Cancel();
    }
    if (mImpl->ReplyPending()) {
        mImpl->mFuture.get();
    }
    // Up to 10 rounds of 10 ms for the cancelled channel's event to clear the flag.
    for (int i = 0; i < 10 && mImpl->mConnected.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mImpl->mConnection.reset();
    mImpl.reset();
}

IPCErrorCode IPCClient::ReconnectIfNeeded()
{
    if (mImpl->mConnected.load()) {
        return IPCErrorCode::ok;
    }
    if (mImpl->ReplyPending()) {
        // The channel answers every waiting reply handler, so this returns once the old request
        // has its value.
        mImpl->mFuture.get();
    }
    mImpl->mPromise = std::promise<IPCErrorCode>();
    // Releasing the old connection waits for its last events, so none of them can touch
    // the flag after it is set below.
    mImpl->mConnection.reset();
    mImpl->mConnection = MessageChannel::Create(kMacDomainName + mServiceName, mImpl->mPrivileged);
    // Set before Resume so that an event of the new channel can clear it.
    mImpl->mConnected.exchange(true);
    Implementation* impl = mImpl.get();
    // A raw pointer is enough: the destructor releases the channel, which waits for its handlers,
    // before the Implementation.
    mImpl->mConnection->SetEventHandler([impl](MessageChannel::Error error) { impl->HandleEvent(error); });
    mImpl->mConnection->Resume();
    return IPCErrorCode::ok;
}

IPCErrorCode IPCClient::Send(std::string const& message)
{
    if (mImpl->ReplyPending()) {
        return IPCErrorCode(OperationInProgress, "");
    }
    ReconnectIfNeeded();
    mImpl->mConnection->Send(CreateMessage(mClientName, message));
    return IPCErrorCode::ok;
}

IPCErrorCode IPCClient::AsyncSendWithReply(std::string const& message)
{
    if (mImpl->ReplyPending()) {
        return IPCErrorCode(OperationInProgress, "");
    }
    ReconnectIfNeeded();
    mImpl->mPromise = std::promise<IPCErrorCode>();
    mImpl->mFuture = mImpl->mPromise.get_future();
    mImpl->mReply.clear();
    Implementation* impl = mImpl.get();
    mImpl->mConnection->SendWithReply(CreateMessage(mClientName, message),
                                      [impl](MessageChannel::Reply const& reply) { impl->HandleReply(reply); });
    return IPCErrorCode::ok;
}

IPCErrorCode IPCClient::ReceiveReply(std::string& reply)
{
    if (!mImpl->ReplyPending()) {
        return IPCErrorCode(NoMessageSent, "");
    }
    // With 0 the wait below has no bound.
    if (mImpl->mTimeoutMs != 0) {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mImpl->mTimeoutMs);
        if (mImpl->mFuture.wait_until(deadline) != std::future_status::ready) {
            // The channel then answers the request with ConnectionInvalid, which HandleReply turns
            // into ConnectionFailed; `reply` is left untouched.
            mImpl->mConnection->Cancel();
            return mImpl->mFuture.get();
        }
    }
    IPCErrorCode const result = mImpl->mFuture.get();
    reply = mImpl->mReply;
    return result;
}

} // namespace Corvane::IPC
