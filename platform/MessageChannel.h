#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "MessageDictionary.h"

namespace Corvane::Platform {

// A connection to a named service that exchanges dictionaries, with the error events of
// the system's service connections: the connection is invalid (the service cannot be
// reached, refused this client, sent something malformed, or the connection was
// cancelled; final: every later message fails the same way), interrupted (an established
// connection was lost; the next message connects again), or the service is about to end.
//
// Threads: the methods may be called from any thread. The event handler and the reply
// handlers run on the connection's own thread, one at a time, never after the destructor
// has returned. Each reply handler runs exactly once; when an error ends a message, the
// event handler hears of it before that message's reply handler.
class MessageChannel
{
public:
    enum class Error
    {
        ConnectionInvalid,
        ConnectionInterrupted,
        TerminationImminent,
    };
    using Reply = std::variant<MessageDictionary, Error>;
    using EventHandler = std::function<void(Error)>;
    using ReplyHandler = std::function<void(Reply const&)>;

    // A connection to the service `name`; `privileged` names a service of the system
    // domain. Nothing is connected before the first message after Resume().
    static std::unique_ptr<MessageChannel> Create(std::string const& name, bool privileged);

    // Cancels the connection and waits for its thread: pending reply handlers receive
    // ConnectionInvalid first.
    virtual ~MessageChannel() = default;
    MessageChannel(MessageChannel const&) = delete;
    MessageChannel& operator=(MessageChannel const&) = delete;

    // Set before Resume().
    virtual void SetEventHandler(EventHandler handler) = 0;
    // Messages are held until the connection is resumed.
    virtual void Resume() = 0;
    virtual void Send(MessageDictionary message) = 0;
    virtual void SendWithReply(MessageDictionary message, ReplyHandler handler) = 0;
    // Ends the connection: the event handler receives ConnectionInvalid, and so does
    // every reply handler still waiting.
    virtual void Cancel() = 0;

protected:
    MessageChannel() = default;
};

} // namespace Corvane::Platform
