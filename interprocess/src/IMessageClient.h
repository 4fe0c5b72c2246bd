#pragma once

#include <string>

#include "IPCErrorCode.h"

namespace Corvane::IPC {

// A client that sends text messages to a service and receives its replies. At most one
// request awaits a reply at a time. Not thread-safe: one thread uses a client.
class IMessageClient
{
public:
    virtual ~IMessageClient() = default;

    virtual void SetClientName(std::string const& clientName);
    // Sends without waiting for a reply.
    virtual IPCErrorCode Send(std::string const& message) = 0;
    // Sends and leaves the reply pending for ReceiveReply().
    virtual IPCErrorCode AsyncSendWithReply(std::string const& message) = 0;
    // Waits for the pending reply; `reply` receives its message when the outcome is ok.
    virtual IPCErrorCode ReceiveReply(std::string& reply) = 0;

    // AsyncSendWithReply, then ReceiveReply. Blocks.
    IPCErrorCode SyncSendWithReply(std::string const& message, std::string& reply);

protected:
    IMessageClient(std::string clientName, std::string serviceName);

    std::string mClientName;  // sent as each request's "source"
    std::string mServiceName; // the service to reach
};

} // namespace Corvane::IPC
