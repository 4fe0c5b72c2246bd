#include "MessageChannel.h"

#include <fcntl.h>
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "MessageSocket.h"

namespace Corvane::Platform {

namespace {

// The stand-in for a service connection: a Unix stream socket named after the service in
// the helper socket folder. The service greets every client it accepts with one frame; a
// service that refuses a client closes the connection without it, which this side reports
// as an invalid connection, as the system does when a listener turns a client away.
class SocketChannel final : public MessageChannel
{
public:
    SocketChannel(std::string const& name, bool privileged) : mPath(MessageSocket::PathOf(name))
    {
        // Both domains live in the one socket folder here.
        (void)privileged;
        if (pipe2(mWake, O_CLOEXEC) != 0) {
            mWake[0] = mWake[1] = -1;
            mInvalid = true;
        }
        mThread = std::thread([this] { Run(); });
    }

    ~SocketChannel() override
    {
        Cancel();
        mThread.join();
        CloseSocket();
        for (int const fd : mWake) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    void SetEventHandler(EventHandler handler) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEventHandler = std::move(handler);
    }

    void Resume() override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mResumed = true;
        mWakeUp.notify_all();
    }

    void Send(MessageDictionary message) override { Queue({std::move(message), {}}); }

    void SendWithReply(MessageDictionary message, ReplyHandler handler) override
    {
        Queue({std::move(message), std::move(handler)});
    }

    void Cancel() override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mCancelled) {
            return;
        }
        mCancelled = true;
        if (mWake[1] >= 0) {
            // Never drained: every later wait of this connection sees it.
            char const byte = 1;
            (void)!write(mWake[1], &byte, 1);
        }
        mWakeUp.notify_all();
    }

private:
    struct Outgoing
    {
        MessageDictionary message;
        ReplyHandler handler; // empty: no reply expected
    };

    void Queue(Outgoing outgoing)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQueue.push_back(std::move(outgoing));
        mWakeUp.notify_all();
    }

    // The connection's thread: one message at a time, in order.
    void Run()
    {
        for (;;) {
            Outgoing outgoing;
            {
                std::unique_lock<std::mutex> lock(mMutex);
                mWakeUp.wait(lock, [this] { return mCancelled || (mResumed && !mQueue.empty()); });
                if (mCancelled) {
                    break;
                }
                outgoing = std::move(mQueue.front());
                mQueue.pop_front();
            }
            Transfer(outgoing);
        }
        // Cancelled: the last word is "invalid", for the connection and each waiting message.
        Fail(Error::ConnectionInvalid, nullptr);
        std::deque<Outgoing> left;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            left.swap(mQueue);
        }
        for (Outgoing& outgoing : left) {
            if (outgoing.handler) {
                outgoing.handler(Reply(Error::ConnectionInvalid));
            }
        }
    }

    void Transfer(Outgoing& outgoing)
    {
        if (mInvalid) {
            Answer(outgoing, Error::ConnectionInvalid);
            return;
        }
        if (mFd < 0 && !Connect()) {
            Fail(Error::ConnectionInvalid, &outgoing);
            return;
        }
        MessageSocket::Result result = MessageSocket::WriteFrame(mFd, outgoing.message, mWake[0]);
        MessageDictionary reply;
        if (result == MessageSocket::Result::Ok && outgoing.handler) {
            result = MessageSocket::ReadFrame(mFd, reply, mWake[0]);
        }
        switch (result) {
        case MessageSocket::Result::Ok:
            if (outgoing.handler) {
                outgoing.handler(Reply(std::move(reply)));
            }
            return;
        case MessageSocket::Result::Closed:
        case MessageSocket::Result::Failed:
            CloseSocket();
            Fail(Error::ConnectionInterrupted, &outgoing);
            return;
        case MessageSocket::Result::Malformed:
            Fail(Error::ConnectionInvalid, &outgoing);
            return;
        case MessageSocket::Result::Cancelled:
            // Run() reports the cancellation; this message waits there with the others.
            std::lock_guard<std::mutex> lock(mMutex);
            mQueue.push_front(std::move(outgoing));
            return;
        }
    }

    // Connects and waits for the service's greeting; false when the service cannot be
    // reached or turned this client away.
    bool Connect()
    {
        int const fd = MessageSocket::Connect(mPath);
        if (fd < 0) {
            return false;
        }
        MessageDictionary greeting;
        if (!MessageSocket::SetNonBlocking(fd)
            || MessageSocket::ReadFrame(fd, greeting, mWake[0]) != MessageSocket::Result::Ok) {
            close(fd);
            return false;
        }
        std::lock_guard<std::mutex> lock(mMutex);
        mFd = fd;
        return true;
    }

    void CloseSocket()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mFd >= 0) {
            close(mFd);
            mFd = -1;
        }
    }

    // Reports `error` to the event handler and then to the message's reply handler. An
    // invalid connection stays invalid and reports so to its event handler once.
    void Fail(Error error, Outgoing* outgoing)
    {
        bool tellEventHandler = true;
        if (error == Error::ConnectionInvalid) {
            CloseSocket();
            tellEventHandler = !mInvalid;
            mInvalid = true;
        }
        EventHandler handler;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            handler = mEventHandler;
        }
        if (tellEventHandler && handler) {
            handler(error);
        }
        if (outgoing != nullptr) {
            Answer(*outgoing, error);
        }
    }

    static void Answer(Outgoing& outgoing, Error error)
    {
        if (outgoing.handler) {
            outgoing.handler(MessageChannel::Reply(error));
        }
    }

    std::string const mPath;
    int mWake[2] = {-1, -1};
    std::mutex mMutex;
    std::condition_variable mWakeUp;
    std::deque<Outgoing> mQueue;
    EventHandler mEventHandler;
    bool mResumed = false;
    bool mCancelled = false;
    // Touched by the connection's thread only (mFd also by the destructor after the join).
    bool mInvalid = false;
    int mFd = -1;
    std::thread mThread;
};

} // namespace

std::unique_ptr<MessageChannel> MessageChannel::Create(std::string const& name, bool privileged)
{
    return std::make_unique<SocketChannel>(name, privileged);
}

} // namespace Corvane::Platform
